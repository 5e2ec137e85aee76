<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DownloadUpdatePacket</name>
    <message>
        <source>Download refused: the version file gives no digest.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Fail.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Fail: the file does not match its digest.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Success.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>EnumProcessWindows</name>
    <message>
        <source>Share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ShareWindow</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVActivityIndicatorWidget</name>
    <message>
        <source>Loading...</source>
        <translation>加载中...</translation>
    </message>
</context>
<context>
    <name>KVAllItemListModel</name>
    <message>
        <source>Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVAppointMeetingWidget</name>
    <message>
        <source>Create Reserved Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify Reserved Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>meeting name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No more than 30 words in length</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>meeting description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No more than 70 words in length</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>start time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>participants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>confirm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1&apos;s reserved conference</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting name cannot be empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set pred meeting succeed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set pred meeting timeout.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set pred meeting failed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVAudioSettingsPage</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Audio Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encoder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AudioOutputDevice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Echo Cancellation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Denoising</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Gain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>test micro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>test audio device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>stop audio device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>stop test micro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>config Audio source success!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVAuxiliarySettingsPage</name>
    <message>
        <source>Enable Multi Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Auto Run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Auto Accept Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Water Mark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Play Transcoding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Hide Display Meeting Control</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVCalendarWidget</name>
    <message>
        <source>begin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>end</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>KVCallWindowBase</name>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Peer user refused talking.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer user no answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer user offline.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer user hangup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer user disconnected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>hang up</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVCheckAudioWidget</name>
    <message>
        <source>温馨提示：如果您无法听到声音，请按以下方式排查问题
1、若杀毒软件（如：360卫士、百度卫士、金山毒霸）弹出提示信息，请选择“允许”；
2、确认手机、扬声器已连接并开启；
3、请正确选择耳机选项，如果仅用会导致耳机、扬声器不可用；
4、如果耳机、扬声器仍然没有声音，换一个插口重新插入耳机、扬声器；
5、重启浏览器或者重启电脑；</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>listen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no listen</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVCheckMicroWidget</name>
    <message>
        <source>对着麦克风数从1数到10，您能看到蓝色滚动吗？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>visible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invisble</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVCheckNetWidget</name>
    <message>
        <source>check...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>success</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Testing...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your network connection is normal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are not connected to the network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Success</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVCheckVideoWidget</name>
    <message>
        <source>visible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invisible</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVContactBookWidget</name>
    <message>
        <source>Offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Online</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Busy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Department</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Man</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Woman</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a USER to start the vioce call.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a user to start the video call.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No microphone detected, can not start voice talking.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please stop current talking before start a call.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please stop current meeting before start a call.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No video source available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please STOP current talking before start a call.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please STOP current meeting before start a call.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVContactManagerWidget</name>
    <message>
        <source>Contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Organization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TopContact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display online only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVCreateMeetingWidget</name>
    <message>
        <source>Create Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>meeting name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No more than 30 words in length</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>meeting description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No more than 70 words in length</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>participants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>start meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1&apos;s conference</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Please enter meeting title.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVDeviceManager</name>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>domain device list get failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>channel list get by name failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domain device add failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domain device add time out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domain device delete failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domain device del failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>device type list get failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>domain device para get failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>device para get failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>device para set failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>video channel basic para set failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ipc start storage failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ipc start storage succeed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ipc stop storage failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ipc stop storage succeed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVDeviceSelecter</name>
    <message>
        <source>Form</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>DeviceTitle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close/open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[No Camera Device]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close micphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open micphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open audio</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVDirectoryRecordDelegate</name>
    <message>
        <source>Added</source>
        <translation>已添加</translation>
    </message>
</context>
<context>
    <name>KVDownloadDelegate</name>
    <message>
        <source>pause/resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>stop and delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open download folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVDownloader</name>
    <message>
        <source>KVDownloader</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>download manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>download mession has exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>download failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>download finished.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>download incomplete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum support for %1 task at a time.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVDownloaderWidget</name>
    <message>
        <source>Updater</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time remaining: 0 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Remaining</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>about %1 hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 minute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time remaining</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>of</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading Updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to update and download the latest version!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download complete!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is shown in its folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forced upgrade to the latest version is required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update is saved as %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to cancel the download?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>更新</translation>
    </message>
</context>
<context>
    <name>KVFloatMeetingcontrol</name>
    <message>
        <source>Form</source>
        <translation>庭审控制</translation>
    </message>
    <message>
        <source>Standard 1 layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard 2 layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard 4 layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard 9 layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wide 6 layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard 12 layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard 16 layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard 25 layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>switch view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVJoinMeetingWidget</name>
    <message>
        <source>Meeting ID Join</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting ID/Invite Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please input Conference ID or Invitation Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Desktop Meeting</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVJurislineMainWindow</name>
    <message>
        <source>Question</source>
        <translation>询问</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>auto check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>minimize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>max</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>restore down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure exit application?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Streaming media service connection failed!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVLoginDialog</name>
    <message>
        <source>Account Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>anonymous join</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a username.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User name is Not Correct!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>please input password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password is Not Correct!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>remember</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>auto login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conference ID/ Invitation Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NickName</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share Desktop Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Config</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please input ip address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>IP address is illegal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port is illegal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter name account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input IP address is illegal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter IP and Port.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, Please check network.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, Pelease registered user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, Username or Password error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, login failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Question</source>
        <translation>询问</translation>
    </message>
    <message>
        <source>Others has login. Do you want kick it out?</source>
        <translation>该账号已在别处登录，是否将其踢下线？</translation>
    </message>
    <message>
        <source>Kick Out</source>
        <translation>踢下线</translation>
    </message>
    <message>
        <source>No Kick</source>
        <translation>不踢</translation>
    </message>
</context>
<context>
    <name>KVLoginSession</name>
    <message>
        <source>Question</source>
        <translation>询问</translation>
    </message>
    <message>
        <source>Others has login. Do you want kick it out?</source>
        <translation>该账号已在别处登录，是否将其踢下线？</translation>
    </message>
    <message>
        <source>Kick Out</source>
        <translation>踢下线</translation>
    </message>
    <message>
        <source>No Kick</source>
        <translation>不踢</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Reconnect to server success.</source>
        <translation>重连服务器成功。</translation>
    </message>
    <message>
        <source>Reconnecting to server...</source>
        <translation>正在重连服务器...</translation>
    </message>
    <message>
        <source>Disconnect, Please check netwrok or remote server close.</source>
        <translation>连接已断开，请检查网络或远端服务器是否关闭。</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>You are kicked out, please login again.</source>
        <translation>您已被踢下线，请重新登录。</translation>
    </message>
</context>
<context>
    <name>KVLogoutWidget</name>
    <message>
        <source>Logout</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVMediaInfoSettingsPage</name>
    <message>
        <source>KVTQ</source>
        <translation>本程序</translation>
    </message>
    <message>
        <source>Total</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ChannelName,VideoType,Reslution,Bitrate,FPS,LostRate,TotalFlow,LostNum,AudioType,SampleRate,Channel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory %1GB</source>
        <translation>内存 %1GB</translation>
    </message>
</context>
<context>
    <name>KVMediaPlayer</name>
    <message>
        <source>audio play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVMeetingAddUserWidget</name>
    <message>
        <source>Add meeting user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Or Scan QR code to join meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>KVMeetingCenter</name>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Camera not detected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No headset detected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture start error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, meeting join failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, quit meeting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting %1 start timeout.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting %1 start failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting(ID:%1) has been locked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check whether the webcam equipment is valid!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The stream address for collection could not be obtained. Please check whether the collection device is valid!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting(ID:%1) join failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite user(%1) to meeting failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>succeed to raise hands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fail to raise hands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting speaker set failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting speaker cancel set failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The other side cancel invite you to meeting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> refused to answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> is unanswered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> is offline.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, the other side user </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are kicked out from Meeting(ID:%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Question</source>
        <translation>询问</translation>
    </message>
    <message>
        <source>The host asked to open you camera.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Agree</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The host has close your camera.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have been banned from speaking.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have been allowed to speak.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The host asked to open you micphone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting(ID:%1) has stop.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to withdraw from the current meeting?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
</context>
<context>
    <name>KVMeetingChatWidget</name>
    <message>
        <source>Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press Ctrl+Enter Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVMeetingCheck</name>
    <message>
        <source>check video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>check audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>check micro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>check net</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>jump</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Form</source>
        <translation>设备检测</translation>
    </message>
</context>
<context>
    <name>KVMeetingCurrentUserWidget</name>
    <message>
        <source>Search Join User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Unmute</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVMeetingFloatWidget</name>
    <message>
        <source>to speak</source>
        <translation>正在发言</translation>
    </message>
</context>
<context>
    <name>KVMeetingInfoShowDetail</name>
    <message>
        <source>Form</source>
        <translation>庭审详情</translation>
    </message>
    <message>
        <source>invite meeting user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invite you to the meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MeetingID:

MeetingTheme:

StartTime:

QuestionMaster:
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVMeetingInfoWidget</name>
    <message>
        <source>meetingID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>meeting time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  Create Conference</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  Reserved Conference</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  Conference ID Join</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>History Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Desktop Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>histroyMeeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>downloadRecord</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Sorry, You have no authority to start the meeting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, You have no authority to edit the meeting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sorry, You have no authority to delete the meeting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>get share screen rights fail.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVMeetingPlayer</name>
    <message>
        <source>Speaker</source>
        <translation>主讲人</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>主持人</translation>
    </message>
    <message>
        <source>Organizer</source>
        <translation>发起人</translation>
    </message>
    <message>
        <source>Connection to the server lost, reconnecting...</source>
        <translation>与服务器的连接已断开，正在重新连接...</translation>
    </message>
</context>
<context>
    <name>KVMeetingUserItemDelegate</name>
    <message>
        <source>Calling...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (Speaker)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (Host)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (Organizer)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVMeetingUserItemModel</name>
    <message>
        <source>Unjoin user(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>User %1 request to close mute, Agreest?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Agree</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Agree</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVMeetingWidget</name>
    <message>
        <source>Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Court</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>right view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>left view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio capture on-off</source>
        <translation>音频采集开关</translation>
    </message>
    <message>
        <source>Micphone</source>
        <translation>麦克风</translation>
    </message>
    <message>
        <source>select mic</source>
        <translation>选择麦克风</translation>
    </message>
    <message>
        <source>Video capture on-off</source>
        <translation>视频采集开关</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>select camera</source>
        <translation>选择摄像头</translation>
    </message>
    <message>
        <source>Audio play on-off</source>
        <translation>音频开关</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>扬声器</translation>
    </message>
    <message>
        <source>add user</source>
        <translation>添加参会人</translation>
    </message>
    <message>
        <source>Add User</source>
        <translation>添加参会人</translation>
    </message>
    <message>
        <source>record</source>
        <translation>录像</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>录像</translation>
    </message>
    <message>
        <source>Meeting Ctrl</source>
        <translation>庭审控制</translation>
    </message>
    <message>
        <source>Shared Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shared App</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>more</source>
        <translation>更多</translation>
    </message>
    <message>
        <source>MeetingInfo</source>
        <translation>庭审信息</translation>
    </message>
    <message>
        <source>switch lecture layout and free layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SwitchView</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trial operation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice transcribe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting:%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>micphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>audio output device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>meeting is not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>user is not in meeting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Join user(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Whether to withdraw from the meeting?</source>
        <translation>是否退出当前庭审？</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Whether to quit from the watch meeting?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Whether to quit from the meeting?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Watch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>switch view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>gallery view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>speaker view</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>exit fullscreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>speaker set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>listen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no listen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>kick out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click close video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click open video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click close micro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click open micro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t turn on the camera!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>get share screen rights fail.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click stop record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>recording...</source>
        <translation>录制中...</translation>
    </message>
    <message>
        <source>Click Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no available space for record.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>start meeting record fail.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice transcribing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>还原</translation>
    </message>
</context>
<context>
    <name>KVMessageBox</name>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Warn</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>询问</translation>
    </message>
</context>
<context>
    <name>KVMineInfo</name>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>No video source available.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVNoticeWidget</name>
    <message>
        <source>Meeting invite</source>
        <translation>庭审邀请</translation>
    </message>
    <message>
        <source>%1 invite you to meeting</source>
        <translation>%1 邀请您参加庭审</translation>
    </message>
    <message>
        <source>Audio call coming</source>
        <translation>语音来电</translation>
    </message>
    <message>
        <source>Video call coming</source>
        <translation>视频来电</translation>
    </message>
    <message>
        <source>%1 invite you talk</source>
        <translation>%1 邀请您通话</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>接听</translation>
    </message>
    <message>
        <source>HangUp</source>
        <translation>挂断</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>询问</translation>
    </message>
    <message>
        <source>Whether to withdraw from the watch meeting?</source>
        <translation>是否退出正在观摩的庭审？</translation>
    </message>
    <message>
        <source>Whether to withdraw from the meeting?</source>
        <translation>是否退出当前庭审？</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>KVNotificationWidget</name>
    <message>
        <source>receive message from %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVPasswordSettingsPage</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Old Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>input old password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>input new password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>input confirm new password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>strong</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>middle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>weak</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please input old password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please input new password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please input confirm password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>confirm password is not same with new password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>old password cannot be same with new password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new password may hold Latin characters only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User password modify failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User password modify succeed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User password error.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVPlaySettingsPage</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Play Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Transcode Num</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AutoPatorlInterval(5s at least)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>patrol time can not be less than 5s.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Config Play parameter success!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVPlaybackWidget</name>
    <message>
        <source>Form</source>
        <translation>录像回放</translation>
    </message>
    <message>
        <source>minimize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>maximization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>start play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting:%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Directory</source>
        <translation>选择保存位置</translation>
    </message>
    <message>
        <source>Text File (*.mp4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>start playback failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting Name</source>
        <translation>庭审名称</translation>
    </message>
    <message>
        <source>Meeting ID</source>
        <translation>庭审编号</translation>
    </message>
</context>
<context>
    <name>KVSearchWidget</name>
    <message>
        <source>Search contacts meeting terminal...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search meetings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search meeting terminals</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVSpeechTranscriberWidget</name>
    <message>
        <source>Transcribed</source>
        <translation>手动转录</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>已转录</translation>
    </message>
</context>
<context>
    <name>KVStatusWidget</name>
    <message>
        <source>Open</source>
        <translation>启用语音转写</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自动转录</translation>
    </message>
    <message>
        <source>not enabled</source>
        <translation>未启用语音转写</translation>
    </message>
</context>
<context>
    <name>KVSysConfigDlg</name>
    <message>
        <source>SystemConfig</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Config</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Config</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play Config</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AuxiliaryFunc</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MediaInfo</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVTQMainWindow</name>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search contacts meeting terminal...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>minimize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Question</source>
        <translation>询问</translation>
    </message>
    <message>
        <source>Updated Version Detected!
 Do you want to UPDATE?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install process start failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install process crashed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install process time out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install process read error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install process write error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install process unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect, Please check netwrok or remote server close.</source>
        <translation>连接已断开，请检查网络或远端服务器是否关闭。</translation>
    </message>
    <message>
        <source>Reconnecting to server...</source>
        <translation>正在重连服务器...</translation>
    </message>
    <message>
        <source>Reconnect to server success.</source>
        <translation>重连服务器成功。</translation>
    </message>
    <message>
        <source>You are kicked out, please login again.</source>
        <translation>您已被踢下线，请重新登录。</translation>
    </message>
</context>
<context>
    <name>KVTalkBackManager</name>
    <message>
        <source>voice TalkBack from %1 to %2</source>
        <translation>%1邀请%2参加音频对讲</translation>
    </message>
    <message>
        <source>video TalkBack from %1 to %2</source>
        <translation>%1邀请%2参加视频对讲</translation>
    </message>
</context>
<context>
    <name>KVUpdater</name>
    <message>
        <source>A new version %1 is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to download the update now?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVUtilsWidget</name>
    <message>
        <source>start record</source>
        <translation>开始录制</translation>
    </message>
    <message>
        <source>end record</source>
        <translation>结束录制</translation>
    </message>
    <message>
        <source>recording...</source>
        <translation>录制中...</translation>
    </message>
</context>
<context>
    <name>KVVersionSettingsPage</name>
    <message>
        <source>Version Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PC QRCode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Android QRCode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IOS QRCode</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVVideoCallTransparentWidget</name>
    <message>
        <source>VideoCall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban Mic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice Call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>turn to voice call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>voice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hang Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>hang up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>maximize</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVVideoCallWidget</name>
    <message>
        <source>KVVideoCall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>waiting for acceptance...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>video call in progress...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>StartTalk Error:%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start talk failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Talkback(%1) stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join Talk Error:%1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join talk failed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVVideoSettingsPage</name>
    <message>
        <source>Video Source Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Court:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Court Room:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>device:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rotate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Quality</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Bitrate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Qos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mirror</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DualStream</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>audio preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transport Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Low</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Middle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Define</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local Camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internet Camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[No Camera Device]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>config Video source success!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVVoiceCallWidget</name>
    <message>
        <source>VoiceCall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UserName</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>waiting for acceptance...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban Mic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>voice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>hang up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KVVoiceCall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for acceptance...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice call in progress...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Talk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer user Agree/Disagree.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Talkback Status:Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Talkback has stoped.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KVWebView</name>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Meeting start watch failed.</source>
        <translation>会议观看失败。</translation>
    </message>
    <message>
        <source>Open Directory</source>
        <translation>选择保存位置</translation>
    </message>
    <message>
        <source>Text File (*.*)</source>
        <translation>文件 (*.*)</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>&quot;%1&quot; download completed!</source>
        <translation>“%1”下载完成！</translation>
    </message>
    <message>
        <source>&quot;%1&quot; download Cancelled!</source>
        <translation>“%1”下载已取消！</translation>
    </message>
    <message>
        <source>&quot;%1&quot; download Interrupted!</source>
        <translation>“%1”下载已中断！</translation>
    </message>
</context>
<context>
    <name>MirrorLayoutEx</name>
    <message>
        <source>Form</source>
        <translation>庭审</translation>
    </message>
</context>
<context>
    <name>PlayOrderControl</name>
    <message>
        <source>Form</source>
        <translation>播放</translation>
    </message>
</context>
<context>
    <name>PlayScaleBar</name>
    <message>
        <source>Form</source>
        <translation>播放</translation>
    </message>
</context>
<context>
    <name>PlaybackListView</name>
    <message>
        <source>Form</source>
        <translation>录像列表</translation>
    </message>
    <message>
        <source>no records found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>record list</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PlaybackVolumeBar</name>
    <message>
        <source>Form</source>
        <translation>音量</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>QtSingleApplication</name>
    <message>
        <source>Jurisline</source>
        <translation>Jurisline</translation>
    </message>
    <message>
        <source>show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>exit</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShareScreenControl</name>
    <message>
        <source>Video</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>Video capture on-off</source>
        <translation>视频采集开关</translation>
    </message>
    <message>
        <source>select camera</source>
        <translation>选择摄像头</translation>
    </message>
    <message>
        <source>Micphone</source>
        <translation>麦克风</translation>
    </message>
    <message>
        <source>Audio capture on-off</source>
        <translation>音频采集开关</translation>
    </message>
    <message>
        <source>select mic</source>
        <translation>选择麦克风</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>扬声器</translation>
    </message>
    <message>
        <source>Audio play on-off</source>
        <translation>音频开关</translation>
    </message>
    <message>
        <source>select speaker</source>
        <translation>选择扬声器</translation>
    </message>
    <message>
        <source>Add User</source>
        <translation>添加参会人</translation>
    </message>
    <message>
        <source>add user</source>
        <translation>添加参会人</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>录像</translation>
    </message>
    <message>
        <source>record</source>
        <translation>录像</translation>
    </message>
    <message>
        <source>MeetingInfo</source>
        <translation>庭审信息</translation>
    </message>
    <message>
        <source>more</source>
        <translation>更多</translation>
    </message>
    <message>
        <source>Meeting Ctrl</source>
        <translation>庭审控制</translation>
    </message>
    <message>
        <source>Meeting Chat</source>
        <translation>庭审聊天</translation>
    </message>
    <message>
        <source>Meeting Quit</source>
        <translation>退出庭审</translation>
    </message>
    <message>
        <source>StopShare</source>
        <translation>停止分享</translation>
    </message>
</context>
<context>
    <name>WindowSnapshot</name>
    <message>
        <source>Form</source>
        <translation>窗口</translation>
    </message>
</context>
</TS>
