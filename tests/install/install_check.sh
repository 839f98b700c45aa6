#!/usr/bin/env bash
# install_check.sh BUILD_DIR WORK_DIR CONSUMER_DIR TABLE_DIR GENERATOR CXX BUILD_TYPE SANITIZE ADDRESS
# Installs BUILD_DIR into WORK_DIR/prefix, checks the exported symbols, builds and runs the
# consumer through find_package and through pkg-config, then lets the installed tracker-sim
# serve the installed tvn-demo on ADDRESS and stops it with SIGTERM.
set -euo pipefail
build_dir=$1 work=$2 consumer=$3 table_dir=$4 generator=$5 cxx=$6 build_type=$7 sanitize=$8 address=$9
prefix=$work/prefix
sim_pid=""

fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "-- $*"; }
cleanup() {
  if [[ -n "$sim_pid" ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work"
step "install"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail install; }
libdir=$prefix/lib
[[ -d $libdir ]] || libdir=$(dirname "$(find "$prefix" -name 'libTVNInterface.so' | head -1)")

step "exported symbols"
internal=$(nm -DC --defined-only "$libdir/libTVNInterface.so" |
  grep -E 'CTaskManager|CDataSampler|CDataCollection|CMeasurementQueues|CQuarl3Client|CTvnSV|CTvnV7|CTvnKV' || true)
[[ -z $internal ]] || fail "internal symbols exported:"$'\n'"$internal"

sanitize_flags=()
if [[ -n $sanitize ]]; then sanitize_flags=(-fsanitize="$sanitize" -fno-omit-frame-pointer); fi

step "consumer through find_package"
cmake -S "$consumer" -B "$work/cmake-build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_PREFIX_PATH="$prefix" -DSANITIZE="$sanitize" \
  -DTABLE_DIR="$table_dir" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail configure; }
cmake --build "$work/cmake-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail build; }
"$work/cmake-build/tvn_consumer" || fail "find_package consumer"

step "consumer through pkg-config"
export PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH=
read -r -a pc_flags <<<"$(pkg-config --cflags --libs tvnsvii)"
"$cxx" -std=c++20 "${sanitize_flags[@]}" -I "$table_dir" "$consumer/main.cpp" "${pc_flags[@]}" \
  -Wl,-rpath,"$(pkg-config --variable=libdir tvnsvii)" -o "$work/pc_consumer" || fail "pkg-config build"
"$work/pc_consumer" || fail "pkg-config consumer"

step "installed tracker-sim and tvn-demo"
"$prefix/bin/tracker-sim" --help | grep -q '^usage: tracker-sim' || fail "tracker-sim --help"
mkdir -p "$work/controller" "$work/prm"
# A Halvorn (device type 25), as scripts/demo starts it.
"$prefix/bin/tracker-sim" --address "$address" --folder "$work/controller" --ftp-port 0 --device-type 25 \
  >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 300); do
  grep -q '^ready' "$work/sim.log" && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log"; fail "tracker-sim ended"; }
  sleep 0.1
done
grep -q '^ready' "$work/sim.log" || { cat "$work/sim.log"; fail "tracker-sim not ready"; }
ftp_port=$(sed -n 's|.*ftp://[^@]*@[0-9.]*:\([0-9]*\)/.*|\1|p' "$work/sim.log")
printf '{"Controller FTP": {"Port": %s}}\n' "$ftp_port" >"$work/prm/ConfigurationSettings.tvnprm"
"$prefix/bin/tvn-demo" --address "$address" --folder "$work/prm" >"$work/demo.log" 2>&1 ||
  { cat "$work/demo.log"; fail "tvn-demo"; }
grep -q 'done' "$work/demo.log" || { cat "$work/demo.log"; fail "tvn-demo output"; }
kill -TERM "$sim_pid"
status=0
wait "$sim_pid" || status=$?
sim_pid=""
[[ $status -eq 0 ]] || { cat "$work/sim.log"; fail "tracker-sim status $status after SIGTERM"; }
grep -q 'SIGTERM, stopping' "$work/sim.log" || { cat "$work/sim.log"; fail "tracker-sim stop message"; }
echo "install check passed"
