// Keeps its own copies of the format tables on purpose: the independent check includes nothing from formats/.
#include "tests/converter/oracle/oracle.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace oracle {
namespace {

// Converts a track, given as TRI and FAM bytes, into TRK, COL and FSH byte vectors, and maps
// offsets in those outputs back to field names for reporting differences. A Converter runs once
// per track: it loads the road nodes, writes the TRK while reading block records in sequence, and
// then writes the COL and FSH from what that pass gathered. The TRK pass must come first, because
// it hands out the texture slots and measures the node widths that the other two outputs need.
// CarriedState holds buffers that outlive a conversion, so leftovers from one track can show up in
// the next. The vector arithmetic sits in free functions that can be called without a Converter.
const char* const kTrackNames[5] = {"", "RUSTY", "AUTUMN", "VERTIGO", "VEGAS"};

// ---- Bytes in --------------------------------------------------------------

// A read stream over bytes: reads stop at the end and move the position by
// what they delivered; a seek may go past the end.
struct Stream {
    // Held by reference, so the vector must outlive the stream and must not be replaced while it
    // is being read.
    const std::vector<uint8_t>& data;
    uint64_t position = 0;

    size_t read(uint8_t* out, size_t count) {
        size_t delivered = 0;
        // A position past the end makes the loop deliver nothing and leaves the position where it
        // is, so callers detect a short read from the returned count alone.
        while (delivered < count && position < data.size()) {
            out[delivered] = data[position];
            ++delivered;
            ++position;
        }
        return delivered;
    }
    void seek(uint64_t to) { position = to; }
};

// Assembles the bytes little-endian in unsigned arithmetic, which gives the same value on any host
// and avoids shifting into a sign bit.
int32_t i32_at(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    return int32_t(v);
}
int16_t i16_at(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}
uint16_t u16_at(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
void set_i32_at(uint8_t* p, int32_t value) {
    uint32_t v = uint32_t(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// ---- Bytes out -------------------------------------------------------------

void put8(std::vector<uint8_t>& out, uint8_t v) {
    out.push_back(v);
}
// Takes a 32-bit value and keeps its low 16 bits, so callers may pass ints directly: -1 is written
// as FF FF.
void put16(std::vector<uint8_t>& out, int32_t value) {
    uint16_t v = uint16_t(value);
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, int32_t value) {
    uint32_t v = uint32_t(value);
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 24));
}
// Writes the characters without the terminating zero, so a four-letter tag takes exactly four
// bytes.
void put_text(std::vector<uint8_t>& out, const char* text) {
    for (const char* c = text; *c; ++c)
        out.push_back(uint8_t(*c));
}

// Goes through unsigned because signed overflow is undefined in C++. The result wraps modulo 2^32:
// the lowest int32 minus 1 gives 2147483647.
int32_t wrap_sub(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}
int32_t wrap_add(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

// A double to an integer by truncation; an undefined result (NaN) is 0.
int32_t trunc_or_zero(double v) {
    if (std::isnan(v)) return 0;
    return int32_t(v);
}

struct Point {
    int32_t x, y, z;
};

struct Node {
    Point position;
    int16_t bank;
};

// ---- The track -------------------------------------------------------------

const int kLaneFirstPoint[10] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10};
// Read together with the table above: lane i spans the points first[i] and second[i] of an
// 11-point row. Lanes 0-4 go outward from point 0 to point 5, and lanes 5-9 from point 0 through 6
// to 10, with first and second swapped so that all quads keep the same winding.
const int kLaneSecondPoint[10] = {1, 2, 3, 4, 5, 0, 6, 7, 8, 9};
const uint8_t kLaneFlags[10] = {1, 1, 1, 0, 0, 1, 1, 1, 0, 0};
// Indexed by track number: the row point whose distance from point 0 is stored as the width for
// lanes 0-4. The next table does the same for lanes 5-9. Track 3 uses points 2 and 8.
const int kWidthPoint04[5] = {0, 2, 2, 2, 2};
const int kWidthPoint59[5] = {0, 7, 7, 8, 7};

struct Vertex {
    int16_t x, y, z;
};

struct Polygon {
    int16_t texture;
    uint8_t v[4];
};

// Holds the state of one conversion. The inputs and the carried state are references, so the
// caller keeps ownership and they must outlive this object. run() is meant to be called once,
// since the streams and tables are not rewound.
struct Converter {
    int track;
    const std::vector<uint8_t>& tri_bytes;
    const std::vector<uint8_t>& fam_bytes;
    CarriedState& carried;
    TrackResult result;

    // The initialiser reads tri_bytes, so that member has to stay declared above this one: members
    // are initialised in declaration order. The position persists between methods, and write_trk
    // carries on where load_tri stopped.
    Stream tri{tri_bytes};
    Stream fam{fam_bytes};

    // One element more than the 2400 nodes in the file, so that write_col can store a copy of node
    // 0 behind the last road node.
    std::vector<Node> nodes = std::vector<Node>(2401);
    int32_t B = 0;
    std::vector<Point> reference_points;

    // First slot given to each source texture on lanes 0-4, with 0 meaning not used yet. Lanes 5-9
    // have their own table, because the same texture is turned the other way on that side and
    // needs its own slots.
    std::array<int32_t, 308> slots04{};
    std::array<int32_t, 308> slots59{};
    // Next free slot number. Slots 0-7 are reserved for eight plain 8 x 8 records, and each
    // texture and side then takes seven, so the values run 8, 15, 22 and so on.
    int32_t next_slot = 8;
    int32_t max_texture_id = 0;

    // Width per node in units of 1/256 of the source coordinates. The largest accepted block
    // count, 187, needs 8 * 187 = 1496 entries.
    std::vector<int16_t> width04 = std::vector<int16_t>(1500);
    std::vector<int16_t> width59 = std::vector<int16_t>(1500);

    Vertex vertices[99];
    Polygon polygons[80];
    // Start row of block 0, kept until the last block so that the track closes on exactly the same
    // vertices.
    Vertex saved_first_row[11];

    // Absolute position of each texture in the FAM, or -1 if the directory does not list it.
    std::array<int32_t, 308> fam_offsets{};
    int32_t palette_offset = -1;
    int32_t fsh_size = 0;

    Converter(int track_number, const std::vector<uint8_t>& t, const std::vector<uint8_t>& f, CarriedState& c)
        : track(track_number), tri_bytes(t), fam_bytes(f), carried(c) {}

    void say(const std::string& text) { result.console += text; }
    // Records the message as both console output and the fatal text. It does not stop anything by
    // itself, so the caller has to return afterwards.
    void fatal(const std::string& text) {
        result.console += text;
        result.fatal = text;
        result.ok = false;
    }
    std::string name() const { return kTrackNames[track]; }

    // The raw block record buffer: record r (0 or 1), row offset inside it.
    uint8_t* record(int r) { return carried.block_record_buffer.data() + 1364 * r; }
    // Reads point k (0-10) of a row as three 32-bit coordinates. A row fills 132 bytes, and the
    // result is a copy, so changes need set_row_point.
    Point row_point(int r, int row_offset, int k) {
        const uint8_t* p = record(r) + row_offset + 12 * k;
        return {i32_at(p), i32_at(p + 4), i32_at(p + 8)};
    }
    void set_row_point(int r, int row_offset, int k, Point q) {
        uint8_t* p = record(r) + row_offset + 12 * k;
        set_i32_at(p, q.x);
        set_i32_at(p + 4, q.y);
        set_i32_at(p + 8, q.z);
    }
    // Position of the row for node i (0-3) within a record: the rows start at 48 and are 144 bytes
    // apart, so node 3 is at 480.
    static int node_row_offset(int i) { return 48 + 144 * i; }
    // The closing row does not follow the 144-byte spacing: a fifth node row would start at 624,
    // while this one starts at 636.
    static constexpr int kEndRowOffset = 636;

    bool load_tri() {
        std::vector<uint8_t> header(4856, 0);
        tri.read(header.data(), 4856);
        std::vector<uint8_t> raw_nodes(2400 * 36, 0);
        tri.read(raw_nodes.data(), raw_nodes.size());
        std::vector<uint8_t> skipped(19336, 0);
        tri.read(skipped.data(), skipped.size());
        // Picks the position and the bank out of each 36-byte node. The buffer was zero-filled, so
        // nodes beyond a short file are zero until the position check below rejects it.
        for (int n = 0; n < 2400; ++n) {
            const uint8_t* p = raw_nodes.data() + 36 * n;
            nodes[n].position = {i32_at(p + 8), i32_at(p + 12), i32_at(p + 16)};
            nodes[n].bank = i16_at(p + 30);
        }
        int32_t block_records_size = i32_at(header.data() + 36);
        // The size counts both 1364-byte records of each block: 272800 bytes are 200 records and
        // therefore 100 blocks.
        B = (block_records_size / 1364) / 2;
        // The three reads add up to 4856 + 86400 + 19336 = 110592. Reads stop at the end of the
        // data, so any other position means the file was too short to reach the block records.
        if (tri.position != 110592) {
            char text[64];
            std::snprintf(text, sizeof text, "TRI file offset wrong : %d\n", int(tri.position));
            fatal(text);
            return false;
        }
        return true;
    }

    // ---- TRK ----

    void pack_vertex_row(Point ref, int r, int row_offset, int b, Vertex* out) {
        // On track 3, within two block ranges and depending on which side point 4 lies of point 1,
        // point 5 is replaced by point 4 with 65536 added to y, which is 256 after the division
        // below. The change goes into the record buffer, so it must happen before the row is read.
        if (track == 3) {
            Point p1 = row_point(r, row_offset, 1);
            Point p4 = row_point(r, row_offset, 4);
            if (b >= 8 && b <= 13 && p1.x > p4.x) set_row_point(r, row_offset, 5, {p4.x, wrap_add(p4.y, 65536), p4.z});
            if (b >= 40 && b <= 44 && p1.x < p4.x) set_row_point(r, row_offset, 5, {p4.x, wrap_add(p4.y, 65536), p4.z});
        }
        // Walks 11 points of three coordinates as one index: i / 3 is the point and i % 3 the
        // axis, so i = 7 is y of point 2.
        for (int i = 0; i < 33; ++i) {
            Point p = row_point(r, row_offset, i / 3);
            int32_t source = i % 3 == 0 ? p.x : i % 3 == 1 ? p.y : p.z;
            int32_t refc = i % 3 == 0 ? ref.x : i % 3 == 1 ? ref.y : ref.z;
            int32_t d = wrap_sub(source, refc);
            // Division rounds toward zero, unlike a right shift: a difference of -300 becomes -1,
            // not -2. The clamp that follows keeps the value within int16 instead of letting it
            // wrap.
            int32_t q = d / 256;
            if (q > 32767) q = 32767;
            if (q < -32768) q = -32768;
            Vertex& v = out[i / 3];
            if (i % 3 == 0) v.x = int16_t(q);
            if (i % 3 == 1) v.y = int16_t(q);
            if (i % 3 == 2) v.z = int16_t(q);
        }
    }

    void emit_polygon_strip(std::vector<uint8_t>& out, int variant, int position, int start_base, int end_base, int r) {
        // Builds ten quads between two vertex rows. Each strip overwrites its position in
        // polygons, so a later strip at the same position replaces an earlier one, while the bytes
        // already written to out stay.
        for (int lane = 0; lane < 10; ++lane) {
            // Each record names one texture per lane in bytes 14-23, read as signed. A negative
            // value is flagged and handled as texture 0, so the table index stays within 0-127.
            int t = int8_t(record(r)[14 + lane]);
            if (t < 0) {
                result.unmodelled = "negative lane texture";
                t = 0;
            }
            if (t > max_texture_id) max_texture_id = t;
            std::array<int32_t, 308>& table = lane < 5 ? slots04 : slots59;
            // The first use of a texture on a side claims seven consecutive slots, so numbering
            // follows the order of appearance. Once texture 4 has taken slot 8 for lanes 0-4, its
            // first use on lanes 5-9 takes 15.
            if (table[t] == 0) {
                table[t] = next_slot;
                next_slot += 7;
            }
            Polygon& p = polygons[position + lane];
            // Written relative to slot 8, with the variant choosing one of the seven images: slot
            // 15 with variant 2 gives 9.
            p.texture = int16_t(table[t] - 8 + variant);
            p.v[0] = uint8_t(end_base + kLaneSecondPoint[lane]);
            p.v[1] = uint8_t(end_base + kLaneFirstPoint[lane]);
            p.v[2] = uint8_t(start_base + kLaneFirstPoint[lane]);
            p.v[3] = uint8_t(start_base + kLaneSecondPoint[lane]);
        }
        for (int k = position; k < position + 10; ++k) {
            put16(out, polygons[k].texture);
            put16(out, -1);
            for (int j = 0; j < 4; ++j)
                put8(out, polygons[k].v[j]);
        }
    }

    void write_extra_block_header(std::vector<uint8_t>& out, int type, int count, int entry_size) {
        // The size is calculated from the count after narrowing to 16 bits, so the two written
        // fields agree. For 80 entries of 2 bytes the size is 168, including this 8-byte header.
        int16_t stored = int16_t(count);
        put32(out, int32_t(stored) * entry_size + 8);
        put16(out, type);
        put16(out, stored);
    }

    void compute_polygon_normal(int i, int b, int16_t out[6]) {
        // Uses the quads and vertices left by the current block, so all strips must have been
        // emitted first. Quads from 70 on end on row 0, which is measured from the next block's
        // reference point, hence the flag and both points.
        const Polygon& p = polygons[i];
        auto v = [&](int k) {
            const Vertex& x = vertices[p.v[k]];
            return std::array<int16_t, 3>{x.x, x.y, x.z};
        };
        const Point r0 = reference_points[b];
        const Point r1 = reference_points[b + 1];
        const std::array<int16_t, 6> e =
            polygon_vectors(v(0), v(1), v(2), i >= 70, {r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z});
        for (int j = 0; j < 6; ++j)
            out[j] = e[j];
    }

    // Adapts Point to Vec3. The qualified name is required, because inside the class the plain
    // name finds this member instead of the namespace function.
    static int16_t point_distance(Point a, Point b) { return oracle::point_distance({a.x, a.y, a.z}, {b.x, b.y, b.z}); }

    // Fills eight widths per block, the first four from record 0 and the rest from record 1. It
    // reads the raw record buffer, so it has to run before the next block is loaded.
    void compute_node_widths(int b) {
        int k0 = kWidthPoint04[track];
        int k5 = kWidthPoint59[track];
        for (int j = 0; j < 8; ++j) {
            int r = j < 4 ? 0 : 1;
            int off = node_row_offset(j < 4 ? j : j - 4);
            width04[8 * b + j] = point_distance(row_point(r, off, 0), row_point(r, off, k0));
            width59[8 * b + j] = point_distance(row_point(r, off, 0), row_point(r, off, k5));
        }
    }

    bool write_trk(std::vector<uint8_t>& out) {
        // Rounds up to groups of eight blocks: 10 blocks give 2 superblocks, the second holding
        // only two.
        int32_t S = (B + 7) / 8;
        put_text(out, "TRAC");
        put32(out, 22);
        put32(out, 0xE000);
        put32(out, 0x2000);
        put32(out, 0x30000);
        put32(out, 0x38000);
        put32(out, S);
        put32(out, B);

        std::vector<int32_t> block_sizes(250, 0);
        for (int b = 0; b < B; ++b)
            block_sizes[b] = 3096;
        std::vector<int32_t> superblock_offsets(40, 0);
        // Skips the 32-byte header and three tables: 4 bytes per superblock, then 12 and 2 per
        // block. With 10 blocks the first superblock starts at 32 + 8 + 120 + 20 = 180.
        if (S > 0) superblock_offsets[0] = 32 + 4 * S + 12 * B + 2 * B;
        for (int s = 1; s < S; ++s) {
            int32_t sum = 0;
            for (int j = 0; j < 8; ++j)
                sum += block_sizes[8 * (s - 1) + j];
            // Only the last superblock can be partly filled, so the one before s always has eight
            // blocks: 180 is followed by 180 + 44 + 8 * 3096 = 24992.
            superblock_offsets[s] = superblock_offsets[s - 1] + 44 + sum;
        }
        for (int s = 0; s < S; ++s)
            put32(out, superblock_offsets[s]);

        reference_points.assign(B + 1, Point{0, 0, 0});
        for (int b = 0; b < B; ++b)
            reference_points[b] = nodes[8 * b + 4].position;
        // The track is a loop, so the last block's end row is measured from block 0's reference
        // point. The extra element saves a special case wherever b + 1 is used.
        reference_points[B] = reference_points[0];
        for (int b = 0; b < B; ++b) {
            put32(out, reference_points[b].x);
            put32(out, reference_points[b].y);
            put32(out, reference_points[b].z);
        }
        for (int b = 0; b < B; ++b)
            put16(out, b / 8);

        next_slot = 8;
        slots04.fill(0);
        slots59.fill(0);

        for (int b = 0; b < B; ++b) {
            // Loads both records of the block. If the data runs out, the undelivered part of the
            // buffer keeps the bytes of the previous block, or of an earlier conversion that used
            // the same carried state.
            tri.read(carried.block_record_buffer.data(), 2728);

            if (b % 8 == 0) {
                int s = b / 8;
                // Checks the offsets written earlier against the real output size. Any block that
                // did not come to exactly 3096 bytes is caught at the next superblock.
                if (out.size() != uint64_t(superblock_offsets[s])) {
                    char text[64];
                    std::snprintf(text, sizeof text, "Superblock %d starts at wrong offset !\n", s);
                    fatal(text);
                    return false;
                }
                int n = B - b < 8 ? B - b : 8;
                int32_t size = 44;
                // Updates only the n blocks present, while eight offsets are written below. In a
                // short last superblock the remaining entries therefore repeat older carried
                // values: with 10 blocks, entries 2-7 come from superblock 0.
                for (int j = 0; j < n; ++j) {
                    carried.superblock_block_offsets[j] = size;
                    size += block_sizes[b + j];
                }
                put32(out, size);
                put32(out, n);
                put32(out, 0);
                for (int j = 0; j < 8; ++j)
                    put32(out, carried.superblock_block_offsets[j]);
            }

            // Block header.
            const int32_t D = 0x800000;
            Point ref = reference_points[b];
            put32(out, block_sizes[b]);
            put32(out, block_sizes[b]);
            put16(out, 4);
            put16(out, 8 * b);
            put32(out, b);
            // Four corners of a square around the reference point, all at its height, in the order
            // (-,-), (+,-), (+,+), (-,+) for x and z. The additions wrap at the ends of the 32-bit
            // range.
            put32(out, wrap_sub(ref.x, D));
            put32(out, ref.y);
            put32(out, wrap_sub(ref.z, D));
            put32(out, wrap_add(ref.x, D));
            put32(out, ref.y);
            put32(out, wrap_sub(ref.z, D));
            put32(out, wrap_add(ref.x, D));
            put32(out, ref.y);
            put32(out, wrap_add(ref.z, D));
            put32(out, wrap_sub(ref.x, D));
            put32(out, ref.y);
            put32(out, wrap_add(ref.z, D));
            put32(out, 1738);
            put16(out, 11);
            put16(out, 22);
            put16(out, 44);
            put16(out, 88);
            put32(out, 20);
            put32(out, 40);
            put32(out, 80);

            // Vertex rows: (record, row offset, reference point) per vertex row.
            struct RowSource {
                int r;
                int offset;
                bool next_reference;
            };
            // Rows are ordered from coarse to fine: rows 0-2 suffice for the two-strip version,
            // rows 0-4 for the four-strip one, and all nine for the eight-strip one. From start to
            // end of the block the vertex bases are 11, 55, 33, 66, 22, 77, 44, 88, 0.
            const RowSource rows[9] = {
                {1, kEndRowOffset, true},       {0, node_row_offset(0), false}, {1, node_row_offset(0), false},
                {0, node_row_offset(2), false}, {1, node_row_offset(2), false}, {0, node_row_offset(1), false},
                {0, node_row_offset(3), false}, {1, node_row_offset(1), false}, {1, node_row_offset(3), false},
            };
            for (int row = 0; row < 9; ++row) {
                Point rp = rows[row].next_reference ? reference_points[b + 1] : reference_points[b];
                pack_vertex_row(rp, rows[row].r, rows[row].offset, b, vertices + 11 * row);
            }
            // Row 1 is the start row of the block. It can be reused unchanged as the end row of
            // the last block, because both are relative to reference point 0.
            if (b == 0)
                for (int k = 0; k < 11; ++k)
                    saved_first_row[k] = vertices[11 + k];
            // Replaces the end row before the vertices are written, and so also before the quad
            // vectors are calculated from it.
            if (b == B - 1)
                for (int k = 0; k < 11; ++k)
                    vertices[k] = saved_first_row[k];
            for (int k = 0; k < 99; ++k) {
                put16(out, vertices[k].x);
                put16(out, vertices[k].y);
                put16(out, vertices[k].z);
            }

            // Polygon strips: variant, position, start base, end base, record.
            const int strips[14][5] = {
                {0, 0, 11, 22, 0},  {0, 0, 22, 0, 1},   {2, 0, 11, 33, 0},  {1, 0, 33, 22, 0},  {2, 0, 22, 44, 1},
                {1, 0, 44, 0, 1},   {6, 0, 11, 55, 0},  {5, 10, 55, 33, 0}, {4, 20, 33, 66, 0}, {3, 30, 66, 22, 0},
                {6, 40, 22, 77, 1}, {5, 50, 77, 44, 1}, {4, 60, 44, 88, 1}, {3, 70, 88, 0, 1},
            };
            // The strips form three versions of the surface with 20, 40 and 80 quads, 140 in all.
            // The full version comes last, so polygons ends up holding its 80 quads, which the
            // type 13 list describes.
            for (const auto& s : strips)
                emit_polygon_strip(out, s[0], s[1], s[2], s[3], s[4]);

            // Positions of the four lists from the start of the block. Before them lie 88 header
            // bytes, 99 * 6 for vertices, 140 * 8 for quads and these 16 bytes, which makes 1818.
            // The steps 168, 70 and 72 are the sizes of the lists that follow.
            put32(out, 1738 + 80);
            put32(out, 1738 + 80 + 168);
            put32(out, 1738 + 80 + 168 + 70);
            put32(out, 1738 + 80 + 168 + 70 + 72);

            // Type 5: lane flags.
            write_extra_block_header(out, 5, 80, 2);
            for (int i = 0; i < 80; ++i) {
                put8(out, uint8_t(i));
                put8(out, kLaneFlags[i % 10]);
            }
            // Type 4: neighbour blocks.
            write_extra_block_header(out, 4, 31, 2);
            // The block itself comes first, then 15 pairs of the blocks ahead and behind, which
            // makes the 31 entries.
            put16(out, b);
            for (int k = 1; k <= 15; ++k) {
                // Adding B before the second remainder matters because C++ gives a negative
                // remainder for negative operands: for b = 0, k = 1 and 100 blocks the pair is 1
                // and 99. On tracks of 15 blocks or fewer, entries repeat.
                put16(out, ((b + k) % B + B) % B);
                put16(out, ((b - k) % B + B) % B);
            }
            // Type 6: strips.
            write_extra_block_header(out, 6, 8, 8);
            // Each entry names the first quad of a strip in the 80-quad version, and the quads are
            // ten apart.
            for (int k = 0; k < 8; ++k) {
                put8(out, uint8_t(10 * k));
                put8(out, 0);
                put8(out, 10);
                put8(out, 2);
                for (int j = 0; j < 4; ++j)
                    put8(out, 255);
            }
            // Type 13: polygon vectors.
            write_extra_block_header(out, 13, 80, 12);
            int16_t vectors[80][6];
            for (int i = 0; i < 80; ++i)
                compute_polygon_normal(i, b, vectors[i]);
            for (int i = 0; i < 80; ++i)
                for (int j = 0; j < 6; ++j)
                    put16(out, vectors[i][j]);

            compute_node_widths(b);
        }
        return true;
    }

    // ---- COL ----

    void compute_node_orientation(int n, int8_t up[3], int8_t forward[3], int8_t lateral[3]) {
        // Needs node n + 1, which write_col provides for the last node as a copy of node 0.
        const Point P = nodes[n].position;
        const Point Q = nodes[n + 1].position;
        const std::array<int8_t, 9> v = node_orientation({P.x, P.y, P.z}, {Q.x, Q.y, Q.z}, nodes[n].bank);
        for (int j = 0; j < 3; ++j) {
            up[j] = v[j];
            forward[j] = v[3 + j];
            lateral[j] = v[6 + j];
        }
    }

    void write_col(std::vector<uint8_t>& out) {
        put_text(out, "COLL");
        put32(out, 11);
        // Total size: 24 header bytes, two 8-byte list headers, 10 bytes per texture entry and 36
        // per node. As T is next_slot - 8, this reduces to the expression used here.
        put32(out, 288 * B + 10 * next_slot - 40);
        put32(out, 2);
        // Both list positions count from byte 16, where these two fields begin. The texture list
        // starts at 24, so 8. With next_slot 22 it holds 14 entries and ends at 172, so the second
        // value is 156.
        put32(out, 8);
        put32(out, 10 * next_slot - 64);
        int32_t T = next_slot - 8;
        write_extra_block_header(out, 2, T, 10);
        for (int i = 0; i < T; ++i) {
            // Entry i stands for slot 8 + i, which matches the block-relative numbers written in
            // the TRK quads.
            put32(out, 8 + i);
            for (int j = 0; j < 6; ++j)
                put8(out, 0);
        }
        int32_t N = 8 * B;
        write_extra_block_header(out, 15, N, 36);
        // Closes the loop, so that the last node's forward vector points to the start.
        nodes[N] = nodes[0];
        for (int n = 0; n < N; ++n) {
            put32(out, nodes[n].position.x);
            put32(out, nodes[n].position.y);
            put32(out, nodes[n].position.z);
            int8_t up[3], forward[3], lateral[3];
            compute_node_orientation(n, up, forward, lateral);
            for (int j = 0; j < 3; ++j)
                put8(out, uint8_t(up[j]));
            for (int j = 0; j < 3; ++j)
                put8(out, uint8_t(forward[j]));
            for (int j = 0; j < 3; ++j)
                put8(out, uint8_t(lateral[j]));
            put8(out, 0);
            put16(out, n / 8);
            put16(out, 960);
            // The side for lanes 5-9 is written before lanes 0-4. Both arrays are filled during
            // write_trk.
            put16(out, width59[n]);
            put16(out, width04[n]);
            put16(out, 4369);
            put32(out, 2827);
        }
    }

    // ---- FAM and FSH ----

    bool read_fam_directory() {
        uint8_t tag[4] = {0, 0, 0, 0};
        fam.seek(36);
        size_t got = fam.read(tag, 4);
        if (got != 4 || std::memcmp(tag, "SHPI", 4) != 0) {
            fatal("Error : FAM file has wrong format.\n");
            return false;
        }
        // The inner archive starts at byte 36, so this is byte 8 of it. The count is followed by
        // four bytes that are read and dropped, and then the entries begin.
        fam.seek(44);
        uint8_t four[4] = {0, 0, 0, 0};
        if (fam.read(four, 4) != 4) result.unmodelled = "FAM ends inside its count";
        int32_t count = i32_at(four);
        fam.read(four, 4);
        // Every entry starts as absent. If the directory is cut short, the loop stops with what it
        // has found, and only an absent palette is fatal.
        fam_offsets.fill(-1);
        palette_offset = -1;
        for (int32_t e = 0; e < count; ++e) {
            uint8_t entry[8];
            if (fam.read(entry, 8) != 8) {
                result.unmodelled = "FAM directory runs past the end";
                break;
            }
            const signed char* nm = reinterpret_cast<const signed char*>(entry);
            int32_t offset = i32_at(entry + 4);
            if (nm[0] >= '0' && nm[0] <= '9' && nm[1] >= '0' && nm[1] <= '9' && nm[2] >= 'A' && nm[2] <= 'C' &&
                nm[3] == '0') {
                // Turns a name such as "12B0" into 30 * 1 + 3 * 2 + 1 = 37. The highest accepted
                // name, "99C0", gives 299 and fits the table. Stored offsets are relative to the
                // inner archive, hence the added 36, and a repeated name overrides the earlier
                // one.
                int id = 30 * (nm[0] - '0') + 3 * (nm[1] - '0') + (nm[2] - 'A');
                fam_offsets[id] = wrap_add(offset, 36);
            }
            if (nm[0] == '!') palette_offset = wrap_add(offset, 36);
        }
        if (palette_offset == -1) {
            fatal("Error: no bitmap palette found.\n");
            return false;
        }
        return true;
    }

    static int64_t group_pixels(uint32_t W, uint32_t H) {
        // Pixels in the seven images made from one texture: a half-size image, its two halves, and
        // four strips of the full-size image. A 64 x 64 texture gives 1024 + 1024 + 4096 = 6144.
        return int64_t(H >> 1) * (W >> 1) + 2 * int64_t(H >> 1) * (W >> 2) + 4 * int64_t(H) * (W >> 2);
    }

    void read_texture_sizes() {
        // Everything except the texture pixels: 16 header bytes, 8 for each of next_slot + 1
        // directory entries, 640 for the reserved records, 16 per texture record header and 400
        // for the palette. This requires the final next_slot from write_trk.
        fsh_size = 24 * next_slot + 936;
        for (int id = 0; id <= max_texture_id; ++id) {
            if (fam_offsets[id] >= 0) {
                uint8_t two[4] = {0, 0, 0, 0};
                fam.seek(uint64_t(fam_offsets[id]) + 4);
                if (fam.read(two, 4) != 4) result.unmodelled = "texture size past the end of the FAM";
                carried.texture_width[id] = u16_at(two);
                carried.texture_height[id] = u16_at(two + 2);
            } else {
                // An absent texture becomes an 8 x 8 placeholder, which write_fsh fills with pixel
                // value 1.
                carried.texture_width[id] = 8;
                carried.texture_height[id] = 8;
            }
            int64_t G = group_pixels(carried.texture_width[id], carried.texture_height[id]);
            // A texture used on both sides is stored twice, once per orientation, so its pixels
            // count twice.
            if (slots59[id] != 0) fsh_size = int32_t(fsh_size + G);
            if (slots04[id] != 0) fsh_size = int32_t(fsh_size + G);
        }
    }

    // The source texture of slot s, or -1; lanes_5_9 tells the side.
    int find_texture(int32_t s, bool& lanes_5_9) {
        // A slot belongs to one texture on one side, so at most one entry matches. Unused entries
        // hold 0 and cannot match, since the searched slots start at 8.
        for (int t = 0; t <= max_texture_id; ++t) {
            if (slots59[t] == s) {
                lanes_5_9 = true;
                return t;
            }
            if (slots04[t] == s) {
                lanes_5_9 = false;
                return t;
            }
        }
        return -1;
    }

    static void put_record_header(std::vector<uint8_t>& out, uint8_t type, int32_t width, int32_t height) {
        put8(out, type);
        for (int j = 0; j < 3; ++j)
            put8(out, 0);
        put16(out, width);
        put16(out, height);
        for (int j = 0; j < 8; ++j)
            put8(out, 0);
    }

    void put_dir_entry(std::vector<uint8_t>& out, int number, int32_t position) {
        char text[16];
        // Pads to four digits, so slot 15 becomes "0015". The count of distinct textures keeps
        // slot numbers within the four characters copied.
        std::snprintf(text, sizeof text, "%04d", number);
        for (int j = 0; j < 4; ++j)
            put8(out, uint8_t(text[j]));
        put32(out, position);
    }

    void write_fsh(std::vector<uint8_t>& out) {
        const int32_t n = next_slot;
        put_text(out, "SHPI");
        put32(out, fsh_size);
        // One entry for each slot, plus the palette.
        put32(out, n + 1);
        put_text(out, "GIMX");

        // The first record follows the 16-byte header and n + 1 directory entries. From here p
        // adds up record sizes in advance, so the sizes and their order must match the second loop
        // below exactly.
        int32_t p = 8 * n + 24;
        for (int k = 0; k < 8; ++k) {
            // Each reserved record takes 80 bytes: a 16-byte header and 64 pixels.
            put_dir_entry(out, k, p);
            p += 80;
        }
        for (int32_t s = 8; s < n; s += 7) {
            bool side59 = false;
            int t = find_texture(s, side59);
            if (t < 0) {
                say("Incoherent texture numbering !\n");
                result.unmodelled = "slot without a texture";
                t = 0;
            }
            uint32_t W = carried.texture_width[t];
            uint32_t H = carried.texture_height[t];
            put_dir_entry(out, s, p);
            p += int32_t(16 + (H >> 1) * (W >> 1));
            for (int j = 1; j <= 2; ++j) {
                put_dir_entry(out, s + j, p);
                p += int32_t(16 + (H >> 1) * (W >> 2));
            }
            for (int j = 3; j <= 6; ++j) {
                put_dir_entry(out, s + j, p);
                p += int32_t(16 + H * (W >> 2));
            }
        }
        put_text(out, "!pal");
        put32(out, p);

        for (int k = 0; k < 8; ++k) {
            put_record_header(out, 0x7B, 8, 8);
            for (int j = 0; j < 64; ++j)
                put8(out, 1);
        }

        // Second pass over the slots in the same order, now writing the records whose positions
        // the directory already promises.
        for (int32_t s = 8; s < n; s += 7) {
            bool side59 = false;
            int t = find_texture(s, side59);
            if (t < 0) {
                say("Incoherent texture numbering !\n");
                t = 0;
            }
            uint32_t W = carried.texture_width[t];
            uint32_t H = carried.texture_height[t];
            std::vector<uint8_t> src(size_t(W) * H, 0);
            std::vector<uint8_t> work(size_t(W) * H, 0);
            if (fam_offsets[t] >= 0) {
                // Skips the 16-byte record header of the source image. The size was read from the
                // same header by read_texture_sizes.
                fam.seek(uint64_t(fam_offsets[t]) + 16);
                if (fam.read(src.data(), src.size()) != src.size())
                    result.unmodelled = "pixels past the end of the FAM";
            } else {
                for (auto& v : src)
                    v = 1;
            }
            auto S = [&](uint32_t x, uint32_t y) { return src[size_t(y) * W + x]; };

            // Half image: (H >> 1) wide, (W >> 1) high.
            uint32_t hw = H >> 1, hh = W >> 1;
            // Takes every second pixel while turning the image a quarter turn, which is why width
            // and height swap. The two sides turn in opposite directions: pixel (0, 0) comes from
            // the top right of the source for lanes 5-9 and from the bottom left for lanes 0-4.
            for (uint32_t y = 0; y < hh; ++y)
                for (uint32_t x = 0; x < hw; ++x)
                    work[size_t(y) * hw + x] = side59 ? S(W - 1 - 2 * y, 2 * x) : S(2 * y, H - 1 - 2 * x);
            // Pixel value 255 is replaced by 1 here and again in the full image, so no texture
            // record contains 255.
            for (size_t i = 0; i < size_t(hw) * hh; ++i)
                if (work[i] == 0xFF) work[i] = 1;
            put_record_header(out, 0x7B, int32_t(hw), int32_t(hh));
            out.insert(out.end(), work.begin(), work.begin() + size_t(hw) * hh);
            // Splits the half-size image into its upper and lower rows. Two blocks of W >> 2 rows
            // never exceed W >> 1; for a width of 10 they cover four of the five rows.
            size_t quarter = size_t(hw) * (W >> 2);
            put_record_header(out, 0x7B, int32_t(hw), int32_t(W >> 2));
            out.insert(out.end(), work.begin(), work.begin() + quarter);
            put_record_header(out, 0x7B, int32_t(hw), int32_t(W >> 2));
            out.insert(out.end(), work.begin() + quarter, work.begin() + 2 * quarter);

            // Full image: H wide, 4 * (W >> 2) high.
            uint32_t fh = 4 * (W >> 2);
            // The same quarter turn at full resolution, written over the half-size image, whose
            // records have already been appended. Rounding the height down to a multiple of four
            // lets it divide into equal strips.
            for (uint32_t y = 0; y < fh; ++y)
                for (uint32_t x = 0; x < H; ++x)
                    work[size_t(y) * H + x] = side59 ? S(W - 1 - y, x) : S(y, H - 1 - x);
            for (size_t i = 0; i < size_t(H) * fh; ++i)
                if (work[i] == 0xFF) work[i] = 1;
            size_t strip = size_t(H) * (W >> 2);
            for (int j = 0; j < 4; ++j) {
                put_record_header(out, 0x7B, int32_t(H), int32_t(W >> 2));
                out.insert(out.end(), work.begin() + j * strip, work.begin() + (j + 1) * strip);
            }
        }

        put8(out, 0x24);
        for (int j = 0; j < 3; ++j)
            put8(out, 0);
        put16(out, 128);
        put16(out, 1);
        put16(out, 128);
        for (int j = 0; j < 6; ++j)
            put8(out, 0);
        uint8_t palette[384] = {};
        // The palette entry has a 16-byte header as well. The cast through uint32_t turns a
        // negative offset into a large position, so the read comes back short and is flagged,
        // leaving zeros.
        fam.seek(uint64_t(uint32_t(palette_offset)) + 16);
        if (fam.read(palette, 384) != 384) result.unmodelled = "palette past the end of the FAM";
        for (int j = 0; j < 384; ++j) {
            uint8_t v = palette[j];
            // Scales each component by four for every track except 3, whose values are copied
            // unchanged: 63 becomes 252. The result keeps its low eight bits.
            if (track != 3) v = uint8_t(4 * v);
            put8(out, v);
        }
    }

    void run() {
        result.ok = true;
        if (!load_tri()) return;
        result.block_count = B;
        // 187 blocks is the limit set by the width arrays: one more would need 8 * 188 = 1504 of
        // their 1500 entries. The count is put in the result first, so a rejected track still
        // reports it.
        if (B < 0 || B > 187) {
            result.unmodelled = "block count outside 0..187";
            result.ok = false;
            return;
        }
        say("Creating " + name() + ".TRK\n");
        max_texture_id = 0;
        bool trk_ok = write_trk(result.trk);
        // Copied before the success check, so the slot tables up to the point of failure are
        // available even when write_trk stops early.
        result.next_slot = next_slot;
        result.max_texture_id = max_texture_id;
        result.slots_lanes_0_4 = slots04;
        result.slots_lanes_5_9 = slots59;
        if (!trk_ok) return;
        say("Creating " + name() + ".COL\n");
        write_col(result.col);
        say("Creating " + name() + ".FSH\n");
        say("After conversion is finished, compress this file by running\n");
        say("MURLOX " + name() + ".FSH " + name() + ".QFS\n");
        // On failure the TRK and COL already built stay in the result, while ok becomes false and
        // the FSH stays empty.
        if (!read_fam_directory()) return;
        read_texture_sizes();
        write_fsh(result.fsh);
    }
};

}  // namespace

// ---- The floating-point steps, on their own --------------------------------

std::array<int16_t, 6> polygon_vectors(std::array<int16_t, 3> v0, std::array<int16_t, 3> v1, std::array<int16_t, 3> v2,
                                       bool last_strip, Vec3 ref, Vec3 next_ref) {
    // u runs along the road, from the start row to the end row, and w below runs across it on the
    // end row. The differences are integers, so they are exact in double.
    double ux = double(v1[0] - v2[0]);
    double uy = double(v1[1] - v2[1]);
    double uz = double(v1[2] - v2[2]);
    // In the last strip v1 is relative to the next reference point and v2 to the current one.
    // Adding the distance between them, in the same 1/256 units, gives both a common origin:
    // references 128000 apart in z add 500. w needs no correction, as v0 and v1 share a row.
    if (last_strip) {
        ux += double(wrap_sub(next_ref.x, ref.x) / 256);
        uy += double(wrap_sub(next_ref.y, ref.y) / 256);
        uz += double(wrap_sub(next_ref.z, ref.z) / 256);
    }
    double wx = double(v0[0] - v1[0]);
    double wy = double(v0[1] - v1[1]);
    double wz = double(v0[2] - v1[2]);
    double ulen = std::sqrt((uy * uy + uz * uz) + ux * ux);
    int32_t dx = 0, dy = 0, dz = 0;
    // A zero-length vector is written as zeros instead of being divided. Otherwise the length is
    // scaled to 32760, which leaves room within int16.
    if (ulen != 0) {
        dx = trunc_or_zero((ux * 32760) / ulen);
        dy = trunc_or_zero((uy * 32760) / ulen);
        dz = trunc_or_zero((uz * 32760) / ulen);
    }
    // Cross product of u and w. For u = (0, 0, 100) and w = (50, 0, 0) it is (0, 5000, 0), stored
    // as (0, 32760, 0).
    double nx = uy * wz - uz * wy;
    double ny = uz * wx - ux * wz;
    double nz = ux * wy - uy * wx;
    // These squares can need more than the 53 bits a double holds exactly, so the order of the
    // additions can affect the last bit and, after truncation, the stored number.
    double nlen = std::sqrt((nz * nz + nx * nx) + ny * ny);
    int32_t mx = 0, my = 0, mz = 0;
    if (nlen != 0) {
        mx = trunc_or_zero((nx * 32760) / nlen);
        my = trunc_or_zero((ny * 32760) / nlen);
        mz = trunc_or_zero((nz * 32760) / nlen);
    }
    return {int16_t(mx), int16_t(my), int16_t(mz), int16_t(dx), int16_t(dy), int16_t(dz)};
}

int16_t point_distance(Vec3 a, Vec3 b) {
    double dy = double(wrap_sub(a.y, b.y));
    double dz = double(wrap_sub(a.z, b.z));
    double dx = double(wrap_sub(a.x, b.x));
    double sum = dy * dy + dz * dz + dx * dx;
    // Scales down to 1/256 units and cuts off the fraction: differences of 768 and 1024 on two
    // axes give 1280 / 256 = 5. The cap comes before the narrowing, so long distances do not turn
    // negative.
    double v = std::sqrt(sum) / 256;
    if (v > 32767) v = 32767;
    return int16_t(int32_t(v));
}

std::array<int8_t, 9> node_orientation(Vec3 P, Vec3 Q, int16_t bank) {
    double dx = double(wrap_sub(Q.x, P.x));
    double dy = double(wrap_sub(Q.y, P.y));
    double dz = double(wrap_sub(Q.z, P.z));
    double len = std::sqrt(dz * dz + dx * dx + dy * dy);
    // Forward direction scaled to length 127. When P and Q are equal this is 0 / 0, and the NaN
    // passes through all nine values, which then come out as 0.
    double fx = dx * 127 / len;
    double fy = dy * 127 / len;
    double fz = dz * 127 / len;
    // Horizontal part of the forward vector. It is 0 for a vertical step, where the up and lateral
    // vectors become 0 and only the forward y remains.
    double h = std::sqrt(fz * fz + fx * fx);
    // Up before banking: perpendicular to forward, in the same vertical plane and also 127 long.
    // The lateral vector below is horizontal. A level step along +z gives up (0, 127, 0) and
    // lateral (127, 0, 0).
    double ux = -(fx * fy) / h;
    double uy = h;
    double uz = -(fz * fy) / h;
    double lx = fz * 127 / h;
    double ly = 0;
    double lz = -(fx * 127 / h);
    // Sine of the bank angle. Even the extreme int16 values keep it just under 1 in size (32767
    // gives about 0.989), so the square root below stays real.
    double sn = bank * 0.000032 / 1.06;
    double cs = std::sqrt(1 - sn * sn);
    // Rotates up and lateral about the forward axis by the bank angle. Forward is the axis of the
    // rotation and stays as it is.
    double bux = ux * cs - lx * sn;
    double buy = uy * cs - ly * sn;
    double buz = uz * cs - lz * sn;
    double blx = ux * sn + lx * cs;
    double bly = uy * sn + ly * cs;
    double blz = uz * sn + lz * cs;
    const double all[9] = {bux, buy, buz, fx, fy, fz, blx, bly, blz};
    std::array<int8_t, 9> out{};
    for (int j = 0; j < 9; ++j)
        out[j] = int8_t(trunc_or_zero(all[j]));
    return out;
}

TrackResult convert_track(int track_number, const std::vector<uint8_t>& tri_bytes,
                          const std::vector<uint8_t>& fam_bytes, CarriedState& carried) {
    // The carried state is updated in place, so passing the same object for several tracks makes
    // their order matter.
    Converter c(track_number, tri_bytes, fam_bytes, carried);
    c.run();
    return c.result;
}

TrackResult convert_track(int track_number, const std::vector<uint8_t>& tri_bytes,
                          const std::vector<uint8_t>& fam_bytes) {
    // Starts from a new state, so nothing left by an earlier conversion can reach this result.
    CarriedState fresh;
    return convert_track(track_number, tri_bytes, fam_bytes, fresh);
}

// ---- Describing offsets ------------------------------------------------------

std::string describe_trk_offset(int32_t block_count, uint64_t offset) {
    // Follows the layout of write_trk section by section: each size is subtracted once passed, so
    // o is always relative to the current section. A change to that layout has to be repeated
    // here.
    const int32_t B = block_count;
    const int32_t S = (B + 7) / 8;
    char text[256];
    if (offset < 32) {
        static const char* const fields[8] = {"magic",   "22",      "0xE000",           "0x2000",
                                              "0x30000", "0x38000", "superblock_count", "block_count"};
        std::snprintf(text, sizeof text, "TrkHeader field %s (byte %d)", fields[offset / 4], int(offset % 4));
        return text;
    }
    uint64_t o = offset - 32;
    if (o < uint64_t(4 * S)) {
        std::snprintf(text, sizeof text, "superblock_offsets[%d]", int(o / 4));
        return text;
    }
    o -= 4 * S;
    if (o < uint64_t(12 * B)) {
        std::snprintf(text, sizeof text, "reference_points[%d].%c", int(o / 12), "xyz"[(o % 12) / 4]);
        return text;
    }
    o -= 12 * B;
    if (o < uint64_t(2 * B)) {
        std::snprintf(text, sizeof text, "superblock_of_block[%d]", int(o / 2));
        return text;
    }
    o -= 2 * B;
    for (int s = 0; s < S; ++s) {
        // The last superblock may hold fewer than eight blocks, so its size comes from the actual
        // number, as in write_trk.
        int n = B - 8 * s < 8 ? B - 8 * s : 8;
        uint64_t sb_size = 44 + 3096 * uint64_t(n);
        if (o >= sb_size) {
            o -= sb_size;
            continue;
        }
        if (o < 44) {
            if (o < 12) {
                static const char* const f[3] = {"size", "blocks_in_superblock", "third field"};
                std::snprintf(text, sizeof text, "superblock %d header %s", s, f[o / 4]);
            } else {
                std::snprintf(text, sizeof text, "superblock %d header block_offsets[%d]", s, int((o - 12) / 4));
            }
            return text;
        }
        o -= 44;
        int b = 8 * s + int(o / 3096);
        uint64_t k = o % 3096;
        std::string where;
        if (k < 88) {
            static const struct {
                int start;
                const char* name;
            } fields[] = {{0, "block_size"},     {4, "block_size_2"},    {8, "extra_block_count"},
                          {10, "first_node"},    {12, "block_index"},    {16, "corners[0].x"},
                          {20, "corners[0].y"},  {24, "corners[0].z"},   {28, "corners[1].x"},
                          {32, "corners[1].y"},  {36, "corners[1].z"},   {40, "corners[2].x"},
                          {44, "corners[2].y"},  {48, "corners[2].z"},   {52, "corners[3].x"},
                          {56, "corners[3].y"},  {60, "corners[3].z"},   {64, "extras_base"},
                          {68, "vertex_counts"}, {76, "polygon_counts"}, {88, ""}};
            int i = 0;
            // Finds the last field that starts at or before k. The closing entry at 88 ends the
            // search, since k is below 88 here: byte 30 gives the field starting at 28.
            while (fields[i + 1].start <= int(k))
                ++i;
            where = std::string("BlockHeader ") + fields[i].name;
        } else if (k < 682) {
            int v = int((k - 88) / 6);
            std::snprintf(text, sizeof text, "vertex %d (vertex row %d, point %d) .%c", v, v / 11, v % 11,
                          "xyz"[((k - 88) % 6) / 2]);
            where = text;
        } else if (k < 1802) {
            int p = int((k - 682) / 8);
            int f = int((k - 682) % 8);
            const char* field = f < 2 ? "texture" : f < 4 ? "second word" : "vertex";
            // Strips are numbered from 1 to 14 in the order written, and lanes from 0.
            std::snprintf(text, sizeof text, "polygon %d (strip %d, lane %d) %s%s", p, p / 10 + 1, p % 10, field,
                          f >= 4 ? std::to_string(f - 4).c_str() : "");
            where = text;
        } else if (k < 1818) {
            std::snprintf(text, sizeof text, "extra_block_offsets[%d]", int((k - 1802) / 4));
            where = text;
        } else if (k < 1986) {
            if (k < 1826)
                where = "type 5 header";
            else {
                std::snprintf(text, sizeof text, "lane flag entry %d", int((k - 1826) / 2));
                where = text;
            }
        } else if (k < 2056) {
            if (k < 1994)
                where = "type 4 header";
            else {
                std::snprintf(text, sizeof text, "neighbour entry %d", int((k - 1994) / 2));
                where = text;
            }
        } else if (k < 2128) {
            if (k < 2064)
                where = "type 6 header";
            else {
                std::snprintf(text, sizeof text, "strip entry %d byte %d", int((k - 2064) / 8), int((k - 2064) % 8));
                where = text;
            }
        } else {
            if (k < 2136)
                where = "type 13 header";
            else {
                int e = int((k - 2136) / 12);
                static const char* const f[6] = {"normal x",    "normal y",    "normal z",
                                                 "direction x", "direction y", "direction z"};
                std::snprintf(text, sizeof text, "polygon vector %d %s", e, f[((k - 2136) % 12) / 2]);
                where = text;
            }
        }
        std::snprintf(text, sizeof text, "block %d, block offset %d: ", b, int(k));
        return text + where;
    }
    return "past the end of the TRK layout";
}

std::string describe_col_offset(int32_t next_slot, int32_t block_count, uint64_t offset) {
    // The slot count fixes the length of the texture list, so the result is only right with the
    // next_slot of the same conversion.
    const int64_t T = next_slot - 8;
    const int64_t N = 8 * int64_t(block_count);
    char text[200];
    if (offset < 16) {
        static const char* const f[4] = {"magic", "11", "size", "col_extra_count"};
        return std::string("ColHeader ") + f[offset / 4];
    }
    if (offset < 24) return std::string("col_extra_offsets[") + char('0' + (offset - 16) / 4) + "]";
    if (offset < 32) return "texture list header";
    if (int64_t(offset) < 32 + 10 * T) {
        std::snprintf(text, sizeof text, "ColTextureEntry %d byte %d", int((offset - 32) / 10),
                      int((offset - 32) % 10));
        return text;
    }
    // Past the texture list, offsets count from the header of the node list. With next_slot 22,
    // offset 200 leaves 28, and 20 after that header: byte 20 of node 0, in the lateral vector.
    int64_t o = int64_t(offset) - 32 - 10 * T;
    if (o < 8) return "road node list header";
    o -= 8;
    if (o < 36 * N) {
        int k = int(o % 36);
        const char* f = k < 12   ? "position"
                        : k < 15 ? "up_vector"
                        : k < 18 ? "forward_vector"
                        : k < 21 ? "lateral_vector"
                        : k < 22 ? "byte 21"
                        : k < 24 ? "block_of_node"
                        : k < 26 ? "960"
                        : k < 28 ? "side_width_5_9"
                        : k < 30 ? "side_width_0_4"
                        : k < 32 ? "4369"
                                 : "2827";
        std::snprintf(text, sizeof text, "ColRoadNode %d (block %d) byte %d: %s", int(o / 36), int(o / 36 / 8), k, f);
        return text;
    }
    return "past the end of the COL layout";
}

std::string describe_fsh_offset(const std::vector<uint8_t>& fsh, uint64_t offset) {
    char text[200];
    if (offset < 16) return "FSH header";
    if (fsh.size() < 16) return "FSH header (file too short)";
    int32_t entries = i32_at(fsh.data() + 8);
    // The entry count comes from the bytes themselves, so the directory must fit in the data
    // before any entry is read. The sum is done in 64 bits to keep a large count from wrapping.
    if (entries < 0 || 16 + 8 * uint64_t(entries) > fsh.size()) return "FSH (directory unreadable)";
    if (offset < 16 + 8 * uint64_t(entries)) {
        int e = int((offset - 16) / 8);
        std::snprintf(text, sizeof text, "directory entry %d %s", e, (offset - 16) % 8 < 4 ? "name" : "position");
        return text;
    }
    // Searches backwards for the last record that starts at or before the offset. This relies on
    // directory positions ascending, which is how write_fsh lays them out.
    for (int e = entries - 1; e >= 0; --e) {
        const uint8_t* d = fsh.data() + 16 + 8 * e;
        uint64_t pos = uint32_t(i32_at(d + 4));
        if (offset >= pos) {
            std::string nm(reinterpret_cast<const char*>(d), 4);
            uint64_t k = offset - pos;
            if (k < 16)
                std::snprintf(text, sizeof text, "record \"%s\" header byte %d", nm.c_str(), int(k));
            else if (pos + 6 <= fsh.size())
                std::snprintf(text, sizeof text, "record \"%s\" (%d x %d) pixel %d", nm.c_str(),
                              int(u16_at(fsh.data() + pos + 4)), int(u16_at(fsh.data() + pos + 6)), int(k - 16));
            else
                std::snprintf(text, sizeof text, "record \"%s\" byte %d", nm.c_str(), int(k));
            return text;
        }
    }
    return "FSH between directory and first record";
}

}  // namespace oracle
