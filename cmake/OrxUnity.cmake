# Unity batches whose files are named relative to the batch: CMake's own batches include each
# file by its absolute path, so a build in another clone (CI's, after a developer's build on the
# same machine) reads different text and the compiler cache never hits. These batches read the
# same in every clone whose build folder sits at the same place inside it.
#
# orx_relative_unity(DIR... [EXCLUDE file...] [MOC_SOURCES]) takes over the batching of every
# target under the folders (and their subfolders) that has UNITY_BUILD on: the same files, in the
# same order and batch size, left out by the same rules (SKIP_UNITY_BUILD_INCLUSION, a file's own
# compile settings, generated files) and the EXCLUDE list (absolute paths). Targets that run moc
# keep CMake's batching (moc reads the target's sources) unless MOC_SOURCES is given: then their
# batched files stay in the target as header-only files for moc to read.
include_guard(GLOBAL)

# Product files whose file-local names meet another file's in one unit: compiled alone, in the
# main tree and the fuzz tree. orx_unity_alone(VAR SRC_ROOT) sets VAR to their absolute paths.
function(orx_unity_alone var root)
  set(files
    Jurisline/Model/HTTP_JSON/KVIPCManagerInterface.cpp
    Jurisline/Model/KVDeviceInfo.cpp
    Jurisline/Model/KVMeetingInterfaceValues.cpp
    Jurisline/Model/KVPlayInformation.cpp
    Jurisline/Model/KVWebMeetingMsg.cpp
    Jurisline/Model/SDK/KVSdkText.cpp
    Jurisline/Model/SDK/KVTalkBack.cpp
    Jurisline/Model/SDK/KVTalkBackManager.cpp
    Jurisline/UI/meetings/KVAppointMeetingWidget.cpp
    Jurisline/UI/calls/KVCallWindowBase.cpp
    Jurisline/UI/directory/KVCheckableListModel.cpp
    Jurisline/UI/directory/KVContactListView.cpp
    Jurisline/UI/directory/KVContactTopListView.cpp
    Jurisline/UI/meetings/KVCreateMeetingWidget.cpp
    Jurisline/UI/meeting/KVMeetingLayoutWidget.cpp
    Jurisline/UI/meetings/KVMeetingListView.cpp
    Jurisline/UI/meeting/KVMeetingWidgetLayout.cpp
    Jurisline/UI/directory/KVOrganizationItemView.cpp
    Jurisline/UI/playback/KVPlaybackWidget.cpp
    Jurisline/UI/directory/KVTerminalListView.cpp
    Jurisline/UI/calls/KVVideoCallWidget.cpp
    Jurisline/UI/app/KVTQMainWindow.cpp
    orx/protocol/http/orx_http_parser.cpp
    orx/protocol/rtsp/orx_rtsp_cutter.cpp
    platform/vdcs_intf/cm_kdc.cpp
    platform/vdcs_intf/cm_net_auth.cpp
    platform/vdcs_intf/cm_session_keys.cpp
    qvf/lib/common/tbasic.cpp
    qvf/plugin/avrecord/mp4_muxer.cpp
    qvf/plugin/broadcast/broadcast_server.cpp
    qvf/plugin/broadcast/udp_source_handler.cpp
    qvf/plugin/broadcast/udp_source_service.cpp
    qvf/plugin/cryptosvc/cryptosvc.cpp
    qvf/plugin/cryptosvc/cryptosvc_carriers.cpp
    qvf/plugin/cryptosvc/cryptosvc_session.cpp
    qvf/plugin/fileplay/media_product/local_mp4_product.cpp
    qvf/plugin/fileplay/media_product/local_record_file_product.cpp
    qvf/plugin/fileplay/media_product/pcap_file_product.cpp
    qvf/plugin/rtcsvc/rtc_nat.cpp
    qvf/plugin/rtcsvc/rtcsvc_link.cpp
    qvf/plugin/streampub/bbr_publisher.cpp
    qvf/plugin/streampub/tcp_publisher.cpp
    qvf/plugin/streampub/udp_publisher.cpp
    qvf/plugin/vencode/yuv_scale.cpp
    qvf/win32/view_panel/panel_play.cpp
    qvf/win32/view_panel/title_bar_wnd.cpp
    qvf/win32/view_panel/volume_bar_wnd.cpp
    splicer/hevcsplice.cpp
  )
  list(TRANSFORM files PREPEND "${root}/")
  set(${var} ${files} PARENT_SCOPE)
endfunction()

function(_orx_unity_source_left_out file dir out)
  set(${out} TRUE PARENT_SCOPE)
  if(file MATCHES "^\\$<" OR NOT file MATCHES "\\.(cpp|cc|cxx)$")
    return()
  endif()
  get_filename_component(abs "${file}" ABSOLUTE BASE_DIR "${dir}")
  if(abs IN_LIST ORX_UNITY_EXCLUDE)
    return()
  endif()
  foreach(prop SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS
               COMPILE_FLAGS INCLUDE_DIRECTORIES)
    get_source_file_property(value "${abs}" DIRECTORY "${dir}" ${prop})
    if(value)
      return()
    endif()
  endforeach()
  get_source_file_property(value "${abs}" DIRECTORY "${dir}" LANGUAGE)
  if(value AND NOT value STREQUAL "CXX")
    return()
  endif()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(_orx_unity_target target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(unity ${target} UNITY_BUILD)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT unity)
    return()
  endif()
  if(automoc AND NOT ORX_UNITY_MOC_SOURCES)
    return()
  endif()
  get_target_property(size ${target} UNITY_BUILD_BATCH_SIZE)
  if(NOT size OR size LESS 2)
    set(size 8)
  endif()
  get_target_property(srcdir ${target} SOURCE_DIR)
  get_target_property(bindir ${target} BINARY_DIR)
  get_target_property(sources ${target} SOURCES)
  if(NOT sources)
    return()
  endif()
  set(unitydir ${bindir}/${target}.unity)

  set(kept)
  set(batched)
  foreach(file IN LISTS sources)
    _orx_unity_source_left_out("${file}" "${srcdir}" out)
    if(out)
      list(APPEND kept "${file}")
    else()
      list(APPEND batched "${file}")
    endif()
  endforeach()

  set(index 0)
  list(LENGTH batched count)
  foreach(first RANGE 0 ${count} ${size})
    if(first EQUAL count)
      break()
    endif()
    list(SUBLIST batched ${first} ${size} files)
    list(LENGTH files n)
    if(n LESS 2)
      list(APPEND kept ${files})
      continue()
    endif()
    set(text "// Generated: a few of ${target}'s files compiled as one unit.\n")
    foreach(file IN LISTS files)
      get_filename_component(abs "${file}" ABSOLUTE BASE_DIR "${srcdir}")
      file(RELATIVE_PATH rel "${unitydir}" "${abs}")
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    set(unity_file ${unitydir}/unity_${index}.cpp)
    file(CONFIGURE OUTPUT ${unity_file} CONTENT "${text}" @ONLY)
    list(APPEND kept ${unity_file})
    if(automoc)
      # moc still reads the batched files; they are no longer compiled on their own.
      list(APPEND kept ${files})
      list(TRANSFORM files PREPEND "${srcdir}/" REGEX "^[^/]")
      set_source_files_properties(${files} DIRECTORY "${srcdir}" PROPERTIES HEADER_FILE_ONLY ON)
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  set_property(TARGET ${target} PROPERTY UNITY_BUILD OFF)
  if(index GREATER 0)
    # A type in one file's anonymous namespace used by another class of the unit is fine; GCC
    # only warns because the unit is not that file.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

function(orx_relative_unity)
  cmake_parse_arguments(PARSE_ARGV 0 arg "MOC_SOURCES" "" "EXCLUDE")
  set(ORX_UNITY_EXCLUDE ${arg_EXCLUDE})
  set(ORX_UNITY_MOC_SOURCES ${arg_MOC_SOURCES})
  _orx_relative_unity_dirs(${arg_UNPARSED_ARGUMENTS})
endfunction()

function(_orx_relative_unity_dirs)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      _orx_unity_target(${target})
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    if(subdirs)
      _orx_relative_unity_dirs(${subdirs})
    endif()
  endforeach()
endfunction()
