#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan, and runs each for a
# bounded time (60 seconds unless given): the framing with the dialogue, the number readings, the
# settings file's reader against QSettings, the socket layer under STARTTLS against a loopback
# server, and the IMAP replies with the IMAP check.
#   bash tests/fuzz/run.sh [seconds]
# FUZZ_JOBS=N runs N targets at once, each in its own process (one core each), their output in
# build-fuzz/logs/TARGET.log; by default they run one after the other.
# The corpus each run finds is kept in build-fuzz/corpus/ and taken up by the next run.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh build fuzz
seconds=${1:-60}
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DQUENBY_SANITIZE=ON \
  -DQUENBY_BUILD_TESTS=OFF -DQUENBY_BUILD_BENCH=OFF -DQUENBY_BUILD_FUZZ=ON
cmake --build "$build" --target fuzz_dialogue fuzz_numbers fuzz_settings fuzz_starttls fuzz_imap

# Seeds: a good check, a refusal with a flood inside its box, a close before the count.
corpus=$build/corpus
mkdir -p "$corpus/fuzz_dialogue" "$corpus/fuzz_numbers" "$corpus/fuzz_settings" "$corpus/fuzz_starttls" "$corpus/fuzz_imap"
printf 'SPCA\x0b+OK ready\r\nA\x05+OK\r\nA\x05+OK\r\nA\x0a+OK 3 30\r\nA\x09+OK bye\r\nZ' > "$corpus/fuzz_dialogue/good"
printf 'SCA\x0b+OK ready\r\nA\x0c-ERR no one\r\nA\x05-ERR\nLx\x50ZOB' > "$corpus/fuzz_dialogue/refused"
printf 'SCA\x0b+OK ready\r\nA\x03+OKA\x04 1 2Z' > "$corpus/fuzz_dialogue/unfinished"
printf '* OK [CAPABILITY IMAP4rev1 IDLE] hi\r\n\xffa1 OK\r\n\xff* STATUS INBOX (MESSAGES 3)\r\na2 OK\r\n' > "$corpus/fuzz_imap/good"
printf '* OK hi\r\n\xff* CAPABILITY IMAP4rev1\r\na1 OK\r\n\xff+ go\r\n\xff* STATUS {5}\r\nINBOX (MESSAGES 1)\r\na2 NO\r\n' > "$corpus/fuzz_imap/literal"
printf '12 3456' > "$corpus/fuzz_numbers/count"
printf '&H1F.5E-3' > "$corpus/fuzz_numbers/lenient"
printf '[Startup]\nServer=mail.example.org\nUser=alice\nPass=@String(\\0\\x1f\xc3\xa9)\nServerList%%200=a, "b,c"\n' \
  > "$corpus/fuzz_settings/saved"
printf '; by hand\n[General]\nA=\\x41\\102 "q;" ,x\n[Sec\\Sub]\n%%U00e9=\xef\xbb\xbf\\\xea\x80\n' > "$corpus/fuzz_settings/edited"

# STARTTLS: the agreement alone, plain bytes after it in the same arrival, and an agreement
# that ends where the framer's 64 KiB cut falls, with more behind it.
printf 'S\x0b+OK ready\r\nWS\x0f+OK begin TLS\r\nWS\x05\x16\x03\x03\x00\x02Z' > "$corpus/fuzz_starttls/agreement"
printf 'S\x0b+OK ready\r\nWS\x0f+OK begin TLS\r\nS\x0d+OK injected\r\nWZ' > "$corpus/fuzz_starttls/injected"
python3 -c 'import sys; sys.stdout.buffer.write(b"S\x0b+OK ready\r\nWS\x03+OKL \x3f" + (b"S\xff" + b" " * 255) * 3
  + b"S\xfe" + b" " * 254 + b"S\x02\r\nS\x04more")' > "$corpus/fuzz_starttls/cut"
printf 'S\x0b+OK ready\r\nWS\x0b-ERR no TLS\r\nWZ' > "$corpus/fuzz_starttls/refused"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_LOGGING_RULES="*.debug=false"
# Every target runs its time even when one before it found an input that breaks it; such inputs
# are kept in $build/artifacts/, and the script then ends with status 1.
mkdir -p "$build/artifacts" "$build/logs"
jobs=${FUZZ_JOBS:-1}
fuzz_one() {
  local target=$1 dict=tests/fuzz/replies.dict
  [ "$target" != fuzz_settings ] || dict=tests/fuzz/settings.dict
  echo "== $target, $seconds s"
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=4096 \
    -timeout=30 -print_final_stats=1 -dict="$dict" -artifact_prefix="$build/artifacts/$target-" "$corpus/$target" ||
    { echo "== $target found an input that breaks it: $build/artifacts/"; return 1; }
}
status=0
targets=(fuzz_dialogue fuzz_numbers fuzz_settings fuzz_starttls fuzz_imap)
if [ "$jobs" -le 1 ]; then
  for target in "${targets[@]}"; do fuzz_one "$target" || status=1; done
  exit $status
fi
# At most $jobs at once; each target's status is collected when it ends.
declare -A pids=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$target" > "$build/logs/$target.log" 2>&1 &
  pids[$target]=$!
done
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then echo "== $target: no breaking input ($build/logs/$target.log)"
  else echo "== $target found an input that breaks it: $build/artifacts/ ($build/logs/$target.log)"; status=1; fi
done
exit $status
