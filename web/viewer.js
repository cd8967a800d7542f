// The 3D view of one track: trackview's glTF scene drawn by three.js, lit
// from the sky and the sun so that the road's slopes and banks read, with
// orbit controls. The view starts behind road node 0, looking along the road.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

export const BACKGROUND = 0x9db7d0;

export class TrackViewer {
  constructor(container) {
    this.container = container;
    // preserveDrawingBuffer: the picture stays readable (a screenshot, a test).
    this.renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    container.appendChild(this.renderer.domElement);
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(BACKGROUND);
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x6b6250, 1.6));
    const sun = new THREE.DirectionalLight(0xffffff, 1.4);
    sun.position.set(0.4, 1, 0.3);
    this.scene.add(sun);
    this.camera = new THREE.PerspectiveCamera(55, 4 / 3, 0.5, 20000);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.addEventListener('change', () => this.render());
    this.track = null;
    new ResizeObserver(() => this.resize()).observe(container);
  }

  resize() {
    const width = this.container.clientWidth || 640;
    const height = this.container.clientHeight || 480;
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.render();
  }

  render() {
    this.renderer.render(this.scene, this.camera);
  }

  // Shows the scene of a .glb file (its bytes); resolves once drawn.
  async show(glb) {
    const gltf = await new GLTFLoader().parseAsync(glb.buffer.slice(glb.byteOffset, glb.byteOffset + glb.byteLength), './');
    if (this.track) {
      this.scene.remove(this.track);
      this.track.traverse((object) => {
        object.geometry?.dispose();
        object.material?.map?.dispose();
        object.material?.dispose();
      });
    }
    this.track = gltf.scene;
    let centre = null;
    this.track.traverse((object) => {
      if (object.isMesh && object.material.map) {
        // The bitmaps' pixels as they are, as the game shows them.
        object.material.map.magFilter = THREE.NearestFilter;
      }
      if (object.isLine && !object.isLineSegments) centre = object;
    });
    this.scene.add(this.track);
    const box = new THREE.Box3().setFromObject(this.track);
    const size = box.getSize(new THREE.Vector3());
    const reach = Math.max(size.x, size.y, size.z, 1);
    this.camera.far = 20 * reach + 100;
    if (centre && centre.geometry.attributes.position.count > 10) {
      // Behind road node 0 and above it, looking ahead along the road.
      const p = centre.geometry.attributes.position;
      const at = (i) => new THREE.Vector3().fromBufferAttribute(p, i).applyMatrix4(centre.matrixWorld);
      this.track.updateMatrixWorld(true);
      const ahead = at(4).sub(at(0)).normalize();
      this.camera.position.copy(at(0)).addScaledVector(ahead, -14).add(new THREE.Vector3(0, 9, 0));
      this.controls.target.copy(at(4));
    } else {
      const middle = box.getCenter(new THREE.Vector3());
      this.camera.position.set(middle.x, middle.y + 0.75 * reach, middle.z + 0.75 * reach);
      this.controls.target.copy(middle);
    }
    this.controls.update();
    this.resize();
  }
}
