#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them for a bounded time.
#   run_fuzz.sh [build-dir] [seconds-per-target]   build, then run every target in turn
#   run_fuzz.sh --build build-dir                    build and lay out the seed corpora
#   run_fuzz.sh --run build-dir seconds target       run one target over its corpus
# targets.txt lists the targets. Exits 77 (skipped) when clang++ is not installed, or with --run
# when that target was not built. Crashes are left in the build dir.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v clang++ >/dev/null || { echo "clang++ not found: fuzzers skipped"; exit 77; }

build() {
    local out=$1
    local opts=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
                -DORX_FUZZ_OPT="${ORX_FUZZ_OPT:--O1}")
    command -v ninja >/dev/null && opts+=(-G Ninja)
    if command -v ccache >/dev/null; then
        opts+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        # Keyed on paths relative to the checkout, so another clone's build reuses the objects.
        export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$here/../.." && pwd)}
        export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
    fi
    cmake -S "$here" -B "$out" "${opts[@]}" >/dev/null
    cmake --build "$out" -j "$(nproc)"
    seeds "$out"
}

seeds() {
    local out=$1
    python3 "$here/make_seeds.py" "$out"
    python3 "$here/make_media_seeds.py" "$out/corpus_sdp_fuzz" "$out/corpus_auth_fuzz" "$out/corpus_ps_fuzz"
    python3 "$here/qvf_carrier_seeds.py" "$out/corpus_qvf_carrier_fuzz"
    python3 "$here/make_sps_seeds.py" "$out/corpus_h264_sps_fuzz"
    python3 "$here/make_splice_seeds.py" "$out/corpus_splice_fuzz"
    python3 "$here/qvf_family_seeds.py" "$out/corpus_qvf_family_fuzz"
    python3 "$here/make_http_seeds.py" "$out/corpus_http_fuzz"
    python3 "$here/otp_seeds.py" "$out/corpus_otp_wire_fuzz"
    python3 "$here/qvf_local_seeds.py" "$out/corpus_qvf_local_fuzz"
    python3 "$here/qvf_chain_seeds.py" "$out/corpus_qvf_chain_fuzz"
    python3 "$here/lan_datagram_seeds.py" "$out/corpus_lan_datagram_fuzz"
    python3 "$here/lan_server_seeds.py" "$out/corpus_lan_server_fuzz"
    python3 "$here/lan_server_seeds.py" "$out/corpus_lan_client_fuzz"
    python3 "$here/rtc_link_seeds.py" "$out/corpus_rtc_link_fuzz"
    python3 "$here/rtspfetch_seeds.py" "$out/corpus_rtspfetch_fuzz"
    python3 "$here/rtspsrc_seeds.py" "$out/corpus_rtspsrc_fuzz"
    python3 "$here/relaygw_seeds.py" "$out/corpus_relaygw_wire_fuzz"
    python3 "$here/make_soap_seeds.py" "$out/corpus_soap_envelope_fuzz"
    python3 "$here/make_video_seeds.py" "$out/corpus_ffdec_fuzz"
    python3 "$here/make_mp4_seeds.py" "$out/corpus_mp4_demuxer_fuzz"
    python3 "$here/rtcsrc_audio_seeds.py" "$out/corpus_rtcsrc_audio_fuzz"
    python3 "$here/render_neteq_seeds.py" "$out/corpus_render_neteq_fuzz"
    python3 "$here/make_fileplay_seeds.py" "$out/corpus_record_file_fuzz" "$out/corpus_pcap_file_fuzz"
    python3 "$here/make_record_convert_seeds.py" "$out/corpus_record_convert_fuzz"
    python3 "$here/make_playctrl_seeds.py" "$out/corpus_playctrl_fuzz"
    python3 "$here/adecode_seeds.py" "$out/corpus_adecode_fuzz"
    python3 "$here/demux_rtp_seeds.py" "$out/corpus_demux_rtp_fuzz"
    python3 "$here/rtc_tcp_cut_seeds.py" "$out/corpus_rtc_tcp_cut_fuzz"
    python3 "$here/cm_seeds.py" "$out/corpus_cm_device_fuzz" "$out/corpus_cm_response_fuzz" "$out/corpus_cm_tcp_frame_fuzz" "$out/corpus_cm_sim_stream_fuzz" "$out/corpus_cm_frame_fuzz"
    python3 "$here/passthrough_slice_seeds.py" "$out/corpus_passthrough_slice_fuzz"
    python3 "$here/rtc_dispatch_seeds.py" "$out/corpus_rtc_dispatch_fuzz"
    python3 "$here/rtcsrc_cache_seeds.py" "$out/corpus_rtcsrc_cache_fuzz"
    python3 "$here/osd_seeds.py" "$out/corpus_osd_description_fuzz"
    python3 "$here/camera_sample_seeds.py" "$out/corpus_camera_sample_fuzz"
    python3 "$here/rtp_info_seeds.py" "$out/corpus_rtp_info_fuzz"
    python3 "$here/publisher_link_seeds.py" "$out/corpus_publisher_link_fuzz"
    python3 "$here/bbr_feedback_seeds.py" "$out/corpus_bbr_feedback_fuzz"
    python3 "$here/black_list_seeds.py" "$out/corpus_black_list_fuzz"
    python3 "$here/qr_encoder_seeds.py" "$out/corpus_qr_encoder_fuzz"
    python3 "$here/sdk_callback_seeds.py" "$out/corpus_sdk_callback_fuzz"
    python3 "$here/wave_reader_seeds.py" "$out/corpus_wave_reader_fuzz"
    python3 "$here/kv_user_list_seeds.py" "$out/corpus_kv_user_list_fuzz"
}

# run <build-dir> <seconds> <target>: the target's line of targets.txt gives its limits.
run() {
    local out=$1 secs=$2 name=$3 len timeout
    read -r _ len timeout < <(grep -E "^$name " "$here/targets.txt") || { echo "$name: not in targets.txt"; return 2; }
    [ -x "$out/$name" ] || { echo "$name: not built, skipped"; return 77; }
    cd "$out"
    mkdir -p "corpus_$name"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ./"$name" -max_total_time="$secs" -timeout="${timeout:-10}" \
        -rss_limit_mb=2048 -max_len="$len" -print_final_stats=1 "corpus_$name"
}

case "${1:-}" in
--build)
    build "$2"
    ;;
--run)
    run "$2" "$3" "$4"
    ;;
*)
    out=${1:-$here/build}
    secs=${2:-20}
    build "$out"
    while read -r name _; do
        rc=0
        (run "$out" "$secs" "$name") || rc=$?
        [ $rc = 0 ] || [ $rc = 77 ] || exit $rc
    done < <(grep -E '^[a-z]' "$here/targets.txt")
    ;;
esac
