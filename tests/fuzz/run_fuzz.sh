#!/usr/bin/env bash
# Builds the codec, media, RTSP and framing fuzzers with clang and runs each for a bounded time.
#   run_fuzz.sh [build-dir] [seconds-per-target]
# Exits 77 (skipped) when clang++ is not installed. Crashes are left in the build dir.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/build}
secs=${2:-20}
command -v clang++ >/dev/null || { echo "clang++ not found: fuzzers skipped"; exit 77; }
opts=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo)
command -v ninja >/dev/null && opts+=(-G Ninja)
command -v ccache >/dev/null && opts+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$out" "${opts[@]}" >/dev/null
cmake --build "$out" -j 4
python3 "$here/make_seeds.py" "$out/corpus_json" "$out/corpus_bin" "$out/corpus_rtsp" "$out/corpus_frames"
python3 "$here/make_media_seeds.py" "$out/corpus_sdp" "$out/corpus_auth" "$out/corpus_ps"
python3 "$here/make_sps_seeds.py" "$out/corpus_sps"
cd "$out"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
./json_reader_fuzz -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 corpus_json
./vcodec_fuzz -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 corpus_bin
python3 "$here/qvf_carrier_seeds.py" corpus_carrier
./qvf_carrier_fuzz -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 corpus_carrier
./sdp_fuzz -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 corpus_sdp
./auth_fuzz -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 corpus_auth
./ps_fuzz -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 corpus_ps
./rtsp_fuzz -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=70000 -print_final_stats=1 corpus_rtsp
./h264_sps_fuzz -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 corpus_sps
./frame_cut_fuzz -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=262144 -print_final_stats=1 corpus_frames
python3 "$here/otp_seeds.py" corpus_otp
./otp_wire_fuzz -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=262144 -print_final_stats=1 corpus_otp
