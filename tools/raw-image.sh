# Sourced by the Windows end-to-end scripts. raw_image ISO OUT MODE writes the
# 2048-byte sectors of ISO as raw 2352-byte sectors of mode MODE (1 or 2): sync
# pattern, BCD address, mode, (in mode 2 the subheader of a data sector), the
# 2048 bytes, and filler for the rest.
raw_image() {
  perl -e '
    my ($in, $out, $mode) = @ARGV;
    open(my $i, "<:raw", $in) or die; open(my $o, ">:raw", $out) or die;
    sub bcd { my $v = shift; return int($v / 10) * 16 + $v % 10; }
    my $sector = 0;
    while (read($i, my $data, 2048)) {
      $data .= "\0" x (2048 - length $data);
      my $a = $sector + 150;
      my $head = "\x00" . ("\xFF" x 10) . "\x00" . pack("C4", bcd(int($a / 4500)), bcd(int($a / 75) % 60), bcd($a % 75), $mode);
      my $sub = $mode == 2 ? "\x00\x00\x08\x00\x00\x00\x08\x00" : "";
      print $o $head, $sub, $data, "\x55" x (2352 - length($head) - length($sub) - 2048);
      $sector++;
    }' "$@"
}
