#!/usr/bin/env bash
# The check over a real link: the client and a private Dovecot in network namespaces of their own,
# joined by bench/link_delay, which holds every frame half the round trip in each direction. For
# each round trip (20 and 60 ms): Quenby in the dialogue's own order and with the choice
# Pipelining, the C floor, fetchmail and mpop, plain and pop3s (TLS 1.3); then the choice
# ExactNewMail on 1, 100 and 10000 messages beside the plain check, for POP3 and (where Dovecot's
# IMAP is installed) for IMAP. Prints one table.
#
#   bench/link.sh                 (as root; bench/run runs it at its end; see bench/README.md)
#
# Knobs (environment): LINK_RTTS ("20 60"), LINK_ROUNDS (10), LINK_SIZES ("1 100 10000"),
# BUILD_DIR (build). The namespaces and the server are gone when it ends, however it ends. The
# addresses are 198.18.0.1 (client) and 198.18.0.2 (server), of the range kept for benchmarks;
# nothing of it is reachable from outside its namespaces.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tb="$here/tests/testbed"
build=${BUILD_DIR:-$here/build}
rtts=${LINK_RTTS:-20 60}
rounds=${LINK_ROUNDS:-10}
sizes=${LINK_SIZES:-1 100 10000}
[ "$(id -u)" = 0 ] || { echo "bench/link.sh: needs root (network namespaces)" >&2; exit 2; }

work=$(mktemp -d /tmp/quenby-link-XXXXXX)
chmod 755 "$work"
c=qlc$$ r=qlr$$ s=qls$$
relay=""
cleanup() {
  [ -n "$relay" ] && kill "$relay" 2>/dev/null && wait "$relay" 2>/dev/null
  "$tb/stop-dovecot.sh" "$work/dovecot" >/dev/null 2>&1 || true
  for ns in $c $r $s; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
note() { echo "bench/link.sh: $*" >&2; }

cc -O2 -o "$work/link_delay" "$here/bench/link_delay.c"
cc -O2 -o "$work/pop3_floor" "$here/bench/pop3_floor.c" -lssl -lcrypto

# client qc0 | qc1 (relay) qs1 | qs0 server
for ns in $c $r $s; do ip netns add "$ns"; ip -n "$ns" link set lo up; done
ip link add qc0 netns "$c" type veth peer name qc1 netns "$r"
ip link add qs0 netns "$s" type veth peer name qs1 netns "$r"
ip -n "$c" addr add 198.18.0.1/24 dev qc0
ip -n "$s" addr add 198.18.0.2/24 dev qs0
for link in "$c qc0" "$r qc1" "$r qs1" "$s qs0"; do set -- $link; ip -n "$1" link set "$2" up; done
# No address lookup on the link: the first packet of a check is not held for it.
mac() { ip -n "$1" -br link show "$2" | awk '{print $3}'; }
ip -n "$c" neigh add 198.18.0.2 lladdr "$(mac "$s" qs0)" dev qc0 nud permanent
ip -n "$s" neigh add 198.18.0.1 lladdr "$(mac "$c" qc0)" dev qs0 nud permanent
in_client() { ip netns exec "$c" "$@"; }

# The server, with a certificate for its address on the link.
mkdir -p "$work/dovecot"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:198.18.0.2" \
  -keyout "$work/dovecot/key.pem" -out "$work/dovecot/cert.pem" 2>/dev/null
ip netns exec "$s" env TESTBED_LISTEN=198.18.0.2,127.0.0.1 POP3_PORT=110 POP3S_PORT=995 IMAP_PORT=143 IMAPS_PORT=993 \
  "$tb/start-dovecot.sh" "$work/dovecot" >/dev/null
imap_port=$(. "$work/dovecot/testbed.env"; echo "${IMAP_PORT:-0}")
for size in $(printf '%s\n' $sizes 100 | sort -un); do
  "$tb/add-user.sh" "$work/dovecot" "m$size" secret >/dev/null
  "$tb/fill-mailbox.sh" "$work/dovecot" "m$size" "$size" >/dev/null
done
cert="$work/dovecot/cert.pem"
mkdir -p "$work/config/Quenby" "$work/fetchmail-home" "$work/mpop-sink/"{cur,new,tmp}
cp "$cert" "$work/config/Quenby/trusted-certificates.pem"
chmod 700 "$work/fetchmail-home"
(
  umask 077
  printf 'defaults\nuidls_file %s\ndelivery maildir %s\nauth user\npassword secret\ntls_trust_file %s\n' \
    "$work/mpop_uidls" "$work/mpop-sink" "$cert" >"$work/mpoprc"
  printf 'set no syslog\npoll 198.18.0.2 protocol pop3 port 110 auth password\n  user "m100" password "secret" sslproto %s\n' \
    "''" >"$work/fetchmailrc-plain"
  printf 'set no syslog\npoll 198.18.0.2 protocol pop3 port 995 auth password\n  user "m100" password "secret" ssl sslcertck sslcertfile "%s" sslcommonname localhost\n' \
    "$cert" >"$work/fetchmailrc-pop3s"
  printf '\naccount plain\nhost 198.18.0.2\nport 110\nuser m100\ntls off\n' >>"$work/mpoprc"
  printf '\naccount pop3s\nhost 198.18.0.2\nport 995\nuser m100\ntls on\ntls_starttls off\n' >>"$work/mpoprc"
)

samples="$work/samples"
: >"$samples"
for rtt in $rtts; do
  ip netns exec "$r" "$work/link_delay" qc1 qs1 $((rtt / 2)) 2>>"$work/relay.log" &
  relay=$!
  sleep 0.3
  # The link's own round trip, as a TCP connect sees it.
  in_client python3 -c '
import socket, statistics, time
t = []
for i in range(7):
    s = socket.socket(); a = time.perf_counter(); s.connect(("198.18.0.2", 110)); t.append(time.perf_counter() - a); s.close()
    time.sleep(0.05)
print("sample link.%s.rtt 0 %.0f" % ("'"$rtt"'", statistics.median(t) * 1e6))' >>"$samples"
  for kind in plain pop3s; do
    if [ $kind = plain ]; then
      server="198.18.0.2:110" floor="$work/pop3_floor -w 100 198.18.0.2 110 m100 secret"
    else
      server="pop3s://198.18.0.2:995" floor="$work/pop3_floor -s $cert -w 100 198.18.0.2 995 m100 secret"
    fi
    note "link $rtt ms, $kind"
    XDG_CONFIG_HOME="$work/config" in_client "$build/bench/bench_link" --server "$server" --user m100 --password secret \
      --figure "link.$rtt.$kind" --rounds "$rounds" --floor "$floor" \
      --peer fetchmail "env FETCHMAILHOME=$work/fetchmail-home fetchmail -f $work/fetchmailrc-$kind --check" \
      --peer mpop "mpop -C $work/mpoprc -s $kind" >>"$samples"
  done
  for size in $sizes; do
    note "link $rtt ms, exact new mail, $size messages"
    XDG_CONFIG_HOME="$work/config" in_client "$build/bench/bench_link" --server 198.18.0.2:110 --user "m$size" \
      --password secret --figure "exact.$rtt.$size" --rounds "$rounds" --exact >>"$samples"
    if [ "$imap_port" != 0 ]; then
      note "link $rtt ms, exact new mail over IMAP, $size messages"
      XDG_CONFIG_HOME="$work/config" in_client "$build/bench/bench_link" --imap-exact --server "imap://198.18.0.2:$imap_port" \
        --user "m$size" --password secret --figure "imapexact.$rtt.$size" --rounds "$rounds" >>"$samples"
    fi
  done
  kill "$relay"; wait "$relay" 2>/dev/null || note "the relay could not pass every frame: $(tail -1 "$work/relay.log")"
  relay=""
done

python3 - "$samples" "$rtts" "$sizes" <<'PY'
import statistics, sys
samples = {}
for line in open(sys.argv[1]):
    p = line.split()
    if len(p) == 4 and p[0] == "sample":
        samples.setdefault(p[1], {})[int(p[2])] = float(p[3])
rtts, sizes = sys.argv[2].split(), sys.argv[3].split()
def q(v):
    v = sorted(v)
    if len(v) == 1:
        return v[0], v[0], v[0]
    a = statistics.quantiles(v, n=4, method="inclusive")
    return a[1], a[0], a[2]
rows = []
def row(label, values, rtt_us=None, goal=""):
    if not values:
        rows.append((label, "n/a", "", "", goal)); return
    m, lo, hi = q(values)
    trips = "%.2f" % (m / rtt_us) if rtt_us else ""
    rows.append((label, "%.1f ms" % (m / 1000), "[%.1f - %.1f]" % (lo / 1000, hi / 1000), trips, goal))
goals = {("plain", "quenby"): "5 round trips", ("pop3s", "quenby"): "6 round trips",
         ("plain", "quenby_pipelined"): "3 round trips", ("pop3s", "quenby_pipelined"): "4 round trips"}
names = [("quenby", "Quenby, one command at a time"), ("quenby_pipelined", "Quenby, Pipelining"),
         ("floor", "C floor, connect to STAT reply"), ("fetchmail", "fetchmail --check, whole process"),
         ("mpop", "mpop -s, whole process")]
for rtt in rtts:
    link = list(samples.get("link.%s.rtt" % rtt, {}).values())
    rtt_us = link[0] if link else float(rtt) * 1000
    rows.append(("Link of %s ms (a TCP connect takes %.1f ms): to the count" % (rtt, rtt_us / 1000), None, None, None, None))
    for kind in ("plain", "pop3s"):
        for key, label in names:
            row("  %s: %s" % (kind, label), list(samples.get("link.%s.%s.%s" % (rtt, kind, key), {}).values()), rtt_us,
                goals.get((kind, key), ""))
    rows.append(("Link of %s ms: ExactNewMail beside the plain check (one command at a time)" % rtt, None, None, None, None))
    for size in sizes:
        a = samples.get("exact.%s.%s.quenby_exact" % (rtt, size), {})
        b = samples.get("exact.%s.%s.quenby" % (rtt, size), {})
        row("  %s messages: ExactNewMail" % size, list(a.values()), rtt_us)
        row("  %s messages: extra over the plain check" % size, [a[k] - b[k] for k in sorted(set(a) & set(b))], rtt_us)
    if any(k.startswith("imapexact.%s." % rtt) for k in samples):
        rows.append(("Link of %s ms: IMAP, ExactNewMail beside the plain IMAP check" % rtt, None, None, None, None))
        for size in sizes:
            b = samples.get("imapexact.%s.%s.quenby" % (rtt, size), {})
            row("  %s messages: the plain IMAP check" % size, list(b.values()), rtt_us)
            for key, label in (("quenby_exact", "nothing changed"), ("quenby_exact_search", "one went, one came")):
                a = samples.get("imapexact.%s.%s.%s" % (rtt, size, key), {})
                row("  %s messages: ExactNewMail, %s" % (size, label), list(a.values()), rtt_us)
                row("  %s messages: extra over the plain check" % size, [a[k] - b[k] for k in sorted(set(a) & set(b))],
                    rtt_us)
w = max(len(r[0]) for r in rows if r[1] is not None)
print("%-*s  %10s  %-17s  %11s  %s" % (w, "", "median", "p25 - p75", "round trips", "goal"))
for label, m, spread, trips, goal in rows:
    print(label if m is None else "%-*s  %10s  %-17s  %11s  %s" % (w, label, m, spread, trips, goal))
PY
