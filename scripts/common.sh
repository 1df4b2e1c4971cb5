# Sourced by the scripts that build: what every build they make shares.

# Every compiler call goes through ccache (installed by scripts/install-deps), so a repeated run
# compiles again only what changed. CMake takes the launcher from this variable when it first
# configures a build directory.
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}

# Says on standard error which stage a long run has reached and how long it has run so far.
stage() {
  printf '== [%d:%02d] %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*" >&2
}
