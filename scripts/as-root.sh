# Sourced by the scripts that change the system (its packages, apt's sources).
#
#   as_root WHY COMMAND [ARGS...]
#
# Runs COMMAND as root: as it is for root, through sudo for anybody else. Where
# sudo is missing or refused, one line says what needed root and why, and the
# calling script fails; nothing else in the build needs root.
as_root() {
  local why=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
    return
  fi
  local me
  me=$(basename "$0")
  if ! command -v sudo >/dev/null 2>&1; then
    echo "$me: $why needs root, and sudo is not installed: run it as root, or install sudo" >&2
    exit 1
  fi
  # Asked first, so that a refusal is told apart from the command's own failure.
  if ! sudo true; then
    echo "$me: $why needs root, and sudo refused: run it as root, or as a user who may use sudo" >&2
    exit 1
  fi
  sudo -- "$@"
}
