#!/bin/sh
# tools/setup-deps against a stand-in apt-get that locks as apt 2.6 does:
# "update" fails at once when the package lists' lock is held, "install"
# waits for dpkg's lock only with -o DPkg::Lock::Timeout=N. Each case says
# whether the script still installs everything and ends well.
#
#   setup_deps_test.sh SETUP-DEPS
set -u
setup_deps=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

mkdir -p "$work/bin"
# Installed packages are lines of $work/installed.
cat > "$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
pkg=$(eval echo "\${$#}")
grep -qxF "$pkg" "$FAKE_APT/installed" 2>/dev/null || exit 1
printf 'install ok installed'
FAKE
cat > "$work/bin/apt-get" <<'FAKE'
#!/bin/bash
timeout=
args=()
while [ $# -gt 0 ]; do
  case $1 in
    -o) case $2 in DPkg::Lock::Timeout=*) timeout=${2#*=} ;; esac; shift 2 ;;
    -*) shift ;;
    *) args+=("$1"); shift ;;
  esac
done
echo "${args[0]}" >> "$FAKE_APT/attempts"
case ${args[0]} in
  update)
    exec 8>>"$FAKE_APT/lists.lock"
    flock -n 8 || { echo "E: Could not get lock $FAKE_APT/lists.lock" >&2; exit 100; }
    sleep "$FAKE_APT_WORK" ;;
  install)
    exec 8>>"$FAKE_APT/dpkg.lock"
    if [ -n "$timeout" ]; then flock -w "$timeout" 8; else flock -n 8; fi ||
      { echo "E: Could not get lock $FAKE_APT/dpkg.lock" >&2; exit 100; }
    sleep "$FAKE_APT_WORK"
    printf '%s\n' "${args[@]:1}" >> "$FAKE_APT/installed" ;;
esac
FAKE
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
chmod +x "$work/bin/"*

# run_setup_deps NAME: the script with the stand-ins, in the background;
# its exit code goes to $state/NAME.rc.
run_setup_deps() {
  (PATH="$work/bin:$PATH" FAKE_APT=$state QUARLO_SETUP_DEPS_LOCK=$state/setup-deps.lock \
     QUARLO_SETUP_DEPS_LOCK_WAIT=60 "$setup_deps" > "$state/$1.out" 2>&1
   echo $? > "$state/$1.rc") &
}

# expect_success NAME...: each run ended with 0 and every package is installed.
expect_success() {
  case_name=$1
  shift
  for run in "$@"; do
    if [ "$(cat "$state/$run.rc")" != 0 ]; then
      echo "FAIL $case_name: $run exited $(cat "$state/$run.rc")"
      sed 's/^/  /' "$state/$run.out"
      failed=1
      return
    fi
  done
  if ! grep -qxF zenity "$state/installed" || ! grep -qxF cmake "$state/installed"; then
    echo "FAIL $case_name: packages not installed"
    failed=1
    return
  fi
  echo "ok   $case_name"
}

fresh_state() {
  state=$work/$1
  mkdir -p "$state"
}

# Two runs started together (make test and make build): the second takes its
# turn and both end well. The stand-in holds its locks a moment, as apt does.
fresh_state two_runs_together
export FAKE_APT_WORK=1
run_setup_deps first
run_setup_deps second
wait
expect_success two_runs_together first second

# Another apt-get holds the package lists' lock, then dpkg's lock: the script
# waits for each and installs once they are let go.
fresh_state another_apt_holds_the_locks
export FAKE_APT_WORK=0
exec 7>>"$state/lists.lock"
flock -n 7
exec 6>>"$state/dpkg.lock"
flock -n 6
run_setup_deps waiting
until grep -qs update "$state/attempts" || [ -f "$state/waiting.rc" ]; do sleep 0.1; done
flock -u 7
until grep -qs install "$state/attempts" || [ -f "$state/waiting.rc" ]; do sleep 0.1; done
flock -u 6
wait
exec 6>&- 7>&-
expect_success another_apt_holds_the_locks waiting

exit $failed
