# Sourced by the end-to-end scripts: a temporary home and data area removed on exit, the program offscreen and
# unattended, and a failure counter (fail "text").
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen HARLIX_UNATTENDED=1
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/share XDG_STATE_HOME=$tmp/home/state XDG_CONFIG_HOME=$tmp/home/config
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
