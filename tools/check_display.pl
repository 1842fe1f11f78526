#!/usr/bin/perl
# Tells whether the X server that DISPLAY names answers, before run.sh installs
# or builds anything: a DISPLAY left over from a closed session or a forwarding
# that ended names a server that is gone, and the program would only find that
# out after the whole build. Written for perl-base alone (every Debian system
# has it), so it runs on a machine that has nothing else installed yet.
#
# It opens the connection the way Xlib and xcb do (a local socket for ":N",
# TCP port 6000+N for "host:N") and sends the X protocol's connection set-up;
# any reply counts, also a refusal for want of a cookie, which the program's
# own connection brings. Exit 0 when the server answered; otherwise a line on
# standard error that says why, and exit 1.
use strict;
use warnings;
use IO::Socket::IP;
use IO::Socket::UNIX;
use Socket qw(AF_UNIX SOCK_STREAM pack_sockaddr_un);

my $seconds = 5;
my $display = $ENV{DISPLAY} // '';

sub fail
{
    print STDERR "$_[0]\n";
    exit 1;
}

fail("no X display: DISPLAY is not set") if $display eq '';
# [protocol/][host]:number[.screen]
my ($protocol, $host, $number) = $display =~ m{^(?:([^/:]*)/)?(.*?):(\d+)(?:\.\d+)?$}
    or fail("DISPLAY=$display names no X display (host:number[.screen] expected)");
$protocol //= '';
$host =~ s/^\[(.*)\]$/$1/;
# A local connect that blocks (a server that stopped taking connections) ends here too.
$SIG{ALRM} = sub { fail("the X server at DISPLAY=$display does not answer (nothing within $seconds seconds)") };
alarm($seconds);

sub local_socket
{
    my $path = "/tmp/.X11-unix/X$number";
    # The abstract name first, as xcb tries it (an X server on Linux listens on both).
    socket(my $abstract, AF_UNIX, SOCK_STREAM, 0) or return undef;
    return $abstract if connect($abstract, pack_sockaddr_un("\0$path"));
    close($abstract);
    return IO::Socket::UNIX->new(Type => SOCK_STREAM, Peer => $path);
}

my $local = $protocol eq 'unix' || $protocol eq 'local' || ($protocol eq '' && ($host eq '' || $host eq 'unix'));
my $server = $local ? local_socket()
                    : IO::Socket::IP->new(PeerHost => $host, PeerPort => 6000 + $number, Proto => 'tcp',
                                            Timeout => $seconds);
my $where = $local ? "the local socket of display $number" : "$host port " . (6000 + $number);
my $why = ($local ? "$!" : $@) || 'refused';
fail("no X server answers at DISPLAY=$display ($where: $why)") unless $server;

# The set-up request, little-endian, protocol 11.0, no authorisation.
binmode($server);
syswrite($server, pack('a1 x v v v v x2', 'l', 11, 0, 0, 0))
    or fail("the X server at DISPLAY=$display closed the connection ($!)");
my $reply = '';
my $got = sysread($server, $reply, 1);
fail("the X server at DISPLAY=$display closed the connection without answering") unless $got;
exit 0;
