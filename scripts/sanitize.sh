#!/usr/bin/env bash
# Builds the tests a second time with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs them; the first fault a sanitizer sees fails its test.
set -euo pipefail
TUNVIRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$TUNVIRA_ROOT/scripts/deps.sh"
tunvira_install_deps
tunvira_build "$TUNVIRA_ROOT/build-asan" -DTUNVIRA_SANITIZE=ON -DTUNVIRA_BENCH=OFF
cd "$TUNVIRA_ROOT/build-asan"
# No strict_string_checks: libxkbcommon-x11 strndup()s counted, unterminated X replies, which
# that check takes for an overflow (seen in every xcb start).
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$TUNVIRA_ROOT/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Sanitized code runs several times slower: a longer per-test limit, fewer crash rounds.
export TUNVIRA_CRASH_KILLS=60 TUNVIRA_CRASH_MAX_DELAY_MS=2500
QT_QPA_PLATFORM=offscreen TUNVIRA_AUDIO_DEVICE=null \
  ctest --output-on-failure --timeout 900 -j "$(nproc)" "$@"
