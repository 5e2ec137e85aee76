#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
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
cd "$out"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
run() {
    # $3: seconds one input may take (10 unless given)
    mkdir -p "corpus_$1"
    ./"$1" -max_total_time="$secs" -timeout="${3:-10}" -rss_limit_mb=2048 -max_len="$2" -print_final_stats=1 "corpus_$1"
}
run json_reader_fuzz 65536
run vcodec_fuzz 8192
run xml_soap_fuzz 16384
run wire_header_fuzz 4096
run base64_fuzz 4096
run charset_fuzz 4096
run datetime_fuzz 64
run qvf_carrier_fuzz 65536
run sdp_fuzz 16384
run auth_fuzz 4096
run ps_fuzz 65536
run rtsp_fuzz 70000
run http_fuzz 70000
run h264_sps_fuzz 8192
run frame_cut_fuzz 262144
run owk_frame_fuzz 262144
run otp_wire_fuzz 262144
run splice_fuzz 16384
run qvf_family_fuzz 65536
run qvf_local_fuzz 65536
run qvf_chain_fuzz 65536
run lan_datagram_fuzz 1501
run lan_server_fuzz 1502
run lan_client_fuzz 1502
run lan_media_link_fuzz 40000
run relaygw_wire_fuzz 65536
run rtc_link_fuzz 65536
run rtspfetch_fuzz 8192
run rtspfetch_media_fuzz 16384
run soap_envelope_fuzz 65536
run ffdec_fuzz 65536
run osd_description_fuzz 4097
run mp4_demuxer_fuzz 65536
run rtspsrc_fuzz 8192
run rtcsrc_audio_fuzz 4096
run record_file_fuzz 65536
run record_convert_fuzz 65536
run pcap_file_fuzz 65536
run playctrl_fuzz 65536
run adecode_fuzz 16384
run demux_rtp_fuzz 16384
run qel_url_fuzz 4096
run render_neteq_fuzz 16384
run nack_tracker_fuzz 65536 1
run nack_module_fuzz 16384 1
run rtc_tcp_cut_fuzz 65536
run rtcsrc_jitter_fuzz 16384
run cm_device_fuzz 16384
run cm_response_fuzz 16384
run cm_frame_fuzz 65536
run cm_tcp_frame_fuzz 140000
run cm_sim_stream_fuzz 140000
run rtc_dispatch_fuzz 65536
run court_relay_fuzz 65536
run rtcsrc_cache_fuzz 16384
run jpeg_rtp_fuzz 16384
run camera_sample_fuzz 200000
run rtp_info_fuzz 8192
run publisher_link_fuzz 65536
run bbr_feedback_fuzz 4096
run passthrough_slice_fuzz 8192
run black_list_fuzz 8192
run sysstat_fuzz 16384
[ -x kv_log_mask_fuzz ] && run kv_log_mask_fuzz 65536
[ -x kv_reply_fuzz ] && run kv_reply_fuzz 65536
[ -x kv_meeting_fuzz ] && run kv_meeting_fuzz 65536
[ -x kv_device_fuzz ] && run kv_device_fuzz 65536
[ -x kv_listen_status_fuzz ] && run kv_listen_status_fuzz 65536
[ -x kv_meeting_notice_fuzz ] && run kv_meeting_notice_fuzz 65537
[ -x kv_page_fuzz ] && run kv_page_fuzz 65536
[ -x kv_page_request_fuzz ] && run kv_page_request_fuzz 65536
[ -x kv_talkback_fuzz ] && run kv_talkback_fuzz 65536
[ -x kv_login_fuzz ] && run kv_login_fuzz 70000
[ -x kv_sdk_records_fuzz ] && run kv_sdk_records_fuzz 65536
[ -x kv_play_notice_fuzz ] && run kv_play_notice_fuzz 70000
run qr_encoder_fuzz 8194
run sdk_callback_fuzz 16384
run localpeer_frame_fuzz 140000
run wave_reader_fuzz 65536
