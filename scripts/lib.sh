# Shared by the scripts: repository root, ccache settings, configure and build.
LF_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_SLOPPINESS=time_macros
export CCACHE_NOHASHDIR=1
export CCACHE_BASEDIR="$LF_ROOT"
LF_JOBS=${LF_JOBS:-$(nproc)}

# lf_build <build-dir> [cmake options...]: configure (once) and build.
lf_build() {
  local dir=$1; shift
  cmake -S "$LF_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$LF_JOBS"
}

# Starts Xvfb when there is no display; sets DISPLAY and LF_XVFB_PID.
lf_start_xvfb() {
  LF_XVFB_PID=""
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  LF_XVFB_PID=$!
  # Xvfb writes its display number once it accepts clients; a loaded machine
  # may take a while, a server that failed does not write it at all.
  local i
  for i in $(seq 1 600); do
    [ -s "$fdfile" ] && break
    kill -0 "$LF_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$fdfile" ]; then
    rm -f "$fdfile"
    echo "Xvfb did not start" >&2
    lf_stop_xvfb
    LF_XVFB_PID=""
    return 1
  fi
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
  echo "Started Xvfb on $DISPLAY (no display was available)"
}

lf_stop_xvfb() {
  if [ -n "${LF_XVFB_PID:-}" ]; then
    kill "$LF_XVFB_PID" 2>/dev/null || true
    wait "$LF_XVFB_PID" 2>/dev/null || true
  fi
}
