#!/usr/bin/perl
# Tells whether the X server that DISPLAY names lets the program in, before
# run.sh installs or builds anything: a DISPLAY left over from a closed
# session or a forwarding that ended names a server that is gone, another
# program may listen where the server was (a web server on port 6000+N), and
# a server may turn the user away; the program would only find that out after
# the whole build. Written for perl-base alone (every Debian system has it),
# so it runs on a machine that has nothing else installed yet.
#
# It connects the way xcb does (the local socket for ":N", "unix:N" and
# "unix/host:N", then TCP on the loopback for ":N"; TCP port 6000+N for
# "host:N"), sends the X protocol's connection set-up with the user's cookie
# for that display (MIT-MAGIC-COOKIE-1 from $XAUTHORITY or ~/.Xauthority,
# none when there is none) and reads the reply. Exit 0 when an X server of
# protocol 11 accepts the connection; otherwise a line on standard error that
# says what answered, or why nothing did, and exit 1.
use strict;
use warnings;
use IO::Socket::IP;
use IO::Socket::UNIX;
use POSIX ();
use Socket qw(AF_INET AF_UNIX SOCK_STREAM pack_sockaddr_un sockaddr_family unpack_sockaddr_in unpack_sockaddr_in6);

my $seconds = 5;
my $display = $ENV{DISPLAY} // '';
my $received = '';

sub fail
{
    print STDERR "$_[0]\n";
    exit 1;
}

# Bytes from the other end as text a terminal shows safely, cut short.
sub shown
{
    my ($bytes, $limit) = @_;
    my %escapes = ("\r" => '\r', "\n" => '\n', "\t" => '\t', '"' => '\"', '\\' => '\\\\');
    my $text = substr($bytes, 0, $limit);
    $text =~ s{([^\x20-\x7e]|["\\])}{$escapes{$1} // sprintf('\\x%02x', ord $1)}ge;
    return '"' . $text . (length($bytes) > $limit ? '"...' : '"');
}

fail("no X display: DISPLAY is not set") if $display eq '';
# [protocol/][host]:number[.screen]
my ($protocol, $host, $number) = $display =~ m{^(?:([^/:]*)/)?(.*?):(\d+)(?:\.\d+)?$}
    or fail("DISPLAY=$display names no X display (host:number[.screen] expected)");
$protocol //= '';
# The transports xcb knows: the local socket ("unix") and TCP.
fail("DISPLAY=$display names no X display the program can reach (the transport \"$protocol\" is none of unix, tcp,"
     . ' inet, inet6)') unless $protocol =~ /^(|unix|tcp|inet6?)$/;
$host =~ s/^\[(.*)\]$/$1/;
$number = 0 + $number;
# Every wait ends here: a connect that blocks, a server that takes the set-up
# and says nothing, or one that stops halfway through its reply.
$SIG{ALRM} = sub {
    fail("the X server at DISPLAY=$display does not answer (nothing within $seconds seconds)") if $received eq '';
    fail("no X server answers at DISPLAY=$display: what answered sent " . shown($received, 60)
         . " and then nothing within $seconds seconds");
};
alarm($seconds);
# A server that closed before the set-up is written gets told so below, not
# by a signal that ends the script without a word.
$SIG{PIPE} = 'IGNORE';

sub local_socket
{
    my $path = "/tmp/.X11-unix/X$number";
    # The abstract name first, as xcb tries it (an X server on Linux listens on both).
    socket(my $abstract, AF_UNIX, SOCK_STREAM, 0) or return undef;
    return $abstract if connect($abstract, pack_sockaddr_un("\0$path"));
    close($abstract);
    return IO::Socket::UNIX->new(Type => SOCK_STREAM, Peer => $path);
}

sub tcp_socket
{
    my ($to) = @_;
    return IO::Socket::IP->new(PeerHost => $to, PeerPort => 6000 + $number, Proto => 'tcp', Timeout => $seconds);
}

my $unix = $protocol eq 'unix';
my $local = $unix || ($protocol eq '' && ($host eq '' || $host eq 'unix'));
my ($server, @tried);
if ($local) {
    $server = local_socket();
    push(@tried, "the local socket of display $number: $!") unless $server;
}
# ":N" falls back to TCP on the loopback, as xcb does; "unix:N" does not.
if (!$server && !$unix && !($local && $host eq 'unix')) {
    my $to = $host eq '' ? 'localhost' : $host;
    $server = tcp_socket($to);
    push(@tried, "$to port " . (6000 + $number) . ': ' . ($@ || 'refused')) unless $server;
}
fail("no X server answers at DISPLAY=$display (" . join('; ', @tried) . ')') unless $server;
binmode($server);

# The address family and address under which the authority file keeps the
# cookie for this connection: the host's name for a local socket or the
# loopback, else the server's address.
sub authority_address
{
    my $peer = getpeername($server);
    return (256, (POSIX::uname())[1]) if !$peer || sockaddr_family($peer) == AF_UNIX;
    my ($family, $address) = sockaddr_family($peer) == AF_INET ? (0, (unpack_sockaddr_in($peer))[1])
                                                                  : (6, (unpack_sockaddr_in6($peer))[1]);
    # An IPv4 address mapped into IPv6 counts as the IPv4 one.
    ($family, $address) = (0, substr($address, 12))
        if $family == 6 && substr($address, 0, 12) eq "\0" x 10 . "\xff\xff";
    return (256, (POSIX::uname())[1])
        if ($family == 0 && $address eq "\x7f\0\0\x01") || ($family == 6 && $address eq "\0" x 15 . "\x01");
    return ($family, $address);
}

# The authority file's cookie for the display: the first MIT-MAGIC-COOKIE-1
# entry for this address (or for any, the wildcard family) and this display
# number (or for every one). Each entry is a family (16 bits, big-endian) and
# four counted strings (address, number, name, data); a file cut short ends
# the search where it is cut.
my $authority = ($ENV{XAUTHORITY} // '') ne '' ? $ENV{XAUTHORITY}
              : ($ENV{HOME} // '') ne ''       ? "$ENV{HOME}/.Xauthority"
                                               : '';
sub cookie
{
    my ($family, $address) = @_;
    open(my $file, '<:raw', $authority) or return undef;
    # An authority file holds a few entries of some fifty bytes: its first
    # megabyte is plenty, and a DISPLAY's check never reads a device for good.
    my $bytes = '';
    read($file, $bytes, 1 << 20);
    close($file);
    my $at = 0;
    my $counted = sub {
        return undef if $at + 2 > length($bytes);
        my $length = unpack('n', substr($bytes, $at, 2));
        return undef if $at + 2 + $length > length($bytes);
        my $text = substr($bytes, $at + 2, $length);
        $at += 2 + $length;
        return $text;
    };
    while ($at + 2 <= length($bytes)) {
        my $entryFamily = unpack('n', substr($bytes, $at, 2));
        $at += 2;
        my @fields;
        for (1 .. 4) {
            my $field = $counted->();
            return undef unless defined $field;
            push(@fields, $field);
        }
        my ($entryAddress, $entryNumber, $name, $data) = @fields;
        next unless $name eq 'MIT-MAGIC-COOKIE-1';
        next unless $entryFamily == 65535 || ($entryFamily == $family && $entryAddress eq $address);
        return $data if $entryNumber eq '' || $entryNumber eq "$number";
    }
    return undef;
}

my $cookie = $authority ne '' ? cookie(authority_address()) : undef;
my ($authName, $authData) = defined $cookie ? ('MIT-MAGIC-COOKIE-1', $cookie) : ('', '');
my $sent = defined $cookie   ? "the cookie for display $number in $authority"
         : $authority eq ''  ? 'no cookie: neither XAUTHORITY nor HOME is set'
         : !-e $authority    ? "no cookie: there is no $authority"
                             : "no cookie: $authority holds none for display $number";
sub padded { return $_[0] . "\0" x ((4 - length($_[0]) % 4) % 4) }

# The set-up request: little-endian, protocol 11.0, the authorisation.
syswrite($server, pack('a1 x v v v v x2', 'l', 11, 0, length($authName), length($authData))
                  . padded($authName) . padded($authData))
    or fail("the X server at DISPLAY=$display closed the connection ($!)");

# Reads until the reply holds the bytes wanted or the other end closes.
sub receive
{
    my ($wanted) = @_;
    while (length($received) < $wanted) {
        my $got = sysread($server, my $chunk, 4096);
        return unless $got;
        $received .= $chunk;
    }
}

# The reply starts with 8 bytes: its status (0 failed, 1 success, 2
# authenticate), then for success and failure the protocol's version, and
# the length of what follows in units of 4 bytes.
receive(1);
fail("the X server at DISPLAY=$display closed the connection without answering") if $received eq '';
my $status = ord($received);
receive(8) if $status <= 2;
my ($reasonLength, $major, $extra) = length($received) >= 8 ? unpack('x C v x2 v', $received) : (0, 0, 0);
if ($status > 2 || length($received) < 8 || ($status != 2 && $major != 11)) {
    fail("no X server answers at DISPLAY=$display: what answered sent " . shown($received, 60));
}
exit 0 if $status == 1;

# A server that turns the connection away says why; the program, whose
# library sends the same cookie, would be turned away too.
my $reasonSize = $status == 0 ? $reasonLength : 4 * $extra;
receive(8 + $reasonSize);
my $reason = substr($received, 8, $reasonSize);
$reason =~ s/[\0\s]+$//;
fail("the X server at DISPLAY=$display "
     . ($status == 0 ? 'refuses the connection' : 'asks for an authentication the program cannot give')
     . ': ' . shown($reason, 240) . " ($sent)");
