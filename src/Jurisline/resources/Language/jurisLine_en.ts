<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>DownloadUpdatePacket</name>
    <message>
        <source>Download refused: the version file gives no digest.</source>
        <translation>Download refused: the version file carries no checksum.</translation>
    </message>
    <message>
        <source>Download Fail.</source>
        <translation>Download failed.</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Downloading...</translation>
    </message>
    <message>
        <source>Download Fail: the file does not match its digest.</source>
        <translation>Download failed: the file does not match its checksum.</translation>
    </message>
    <message>
        <source>Download Success.</source>
        <translation>Download complete.</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>EnumProcessWindows</name>
    <message>
        <source>Share</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>ShareWindow</source>
        <translation>Share a window</translation>
    </message>
</context>
<context>
    <name>KVActivityIndicatorWidget</name>
    <message>
        <source>Loading...</source>
        <translation>Loading...</translation>
    </message>
</context>
<context>
    <name>KVAllItemListModel</name>
    <message>
        <source>Meeting</source>
        <translation>Hearings</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminals</translation>
    </message>
</context>
<context>
    <name>KVAppointMeetingWidget</name>
    <message>
        <source>Create Reserved Meeting</source>
        <translation>Schedule a hearing</translation>
    </message>
    <message>
        <source>Modify Reserved Meeting</source>
        <translation>Edit scheduled hearing</translation>
    </message>
    <message>
        <source>meeting name</source>
        <translation>Hearing name</translation>
    </message>
    <message>
        <source>No more than 30 words in length</source>
        <translation>At most 30 characters</translation>
    </message>
    <message>
        <source>meeting description</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>No more than 70 words in length</source>
        <translation>At most 70 characters</translation>
    </message>
    <message>
        <source>start time</source>
        <translation>Start time</translation>
    </message>
    <message>
        <source>participants</source>
        <translation>Participants</translation>
    </message>
    <message>
        <source>confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1&apos;s reserved conference</source>
        <translation>%1&apos;s scheduled hearing</translation>
    </message>
    <message>
        <source>Meeting name cannot be empty.</source>
        <translation>Please enter a hearing name.</translation>
    </message>
    <message>
        <source>Set pred meeting succeed.</source>
        <translation>Hearing scheduled.</translation>
    </message>
    <message>
        <source>Set pred meeting timeout.</source>
        <translation>Scheduling the hearing timed out.</translation>
    </message>
    <message>
        <source>Set pred meeting failed.</source>
        <translation>The hearing could not be scheduled.</translation>
    </message>
</context>
<context>
    <name>KVAudioSettingsPage</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Audio Setting</source>
        <translation>Audio settings</translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>Encoder</source>
        <translation>Encoder</translation>
    </message>
    <message>
        <source>AudioOutputDevice</source>
        <translation>Audio output device</translation>
    </message>
    <message>
        <source>Echo Cancellation</source>
        <translation>Echo cancellation</translation>
    </message>
    <message>
        <source>Audio Denoising</source>
        <translation>Noise reduction</translation>
    </message>
    <message>
        <source>Audio Gain</source>
        <translation>Automatic gain</translation>
    </message>
    <message>
        <source>test micro</source>
        <translation>Test microphone</translation>
    </message>
    <message>
        <source>test audio device</source>
        <translation>Test speaker</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>stop audio device</source>
        <translation>Stop test</translation>
    </message>
    <message>
        <source>stop test micro</source>
        <translation>Stop test</translation>
    </message>
    <message>
        <source>config Audio source success!</source>
        <translation>Audio source saved.</translation>
    </message>
</context>
<context>
    <name>KVAuxiliarySettingsPage</name>
    <message>
        <source>Enable Multi Screen</source>
        <translation>Use several screens</translation>
    </message>
    <message>
        <source>Enable Auto Run</source>
        <translation>Start with the computer</translation>
    </message>
    <message>
        <source>Enable Auto Accept Meeting</source>
        <translation>Accept hearing invitations automatically</translation>
    </message>
    <message>
        <source>Enable Water Mark</source>
        <translation>Show watermark</translation>
    </message>
    <message>
        <source>Enable Play Transcoding</source>
        <translation>Transcode playback</translation>
    </message>
    <message>
        <source>Enable Hide Display Meeting Control</source>
        <translation>Hide the hearing controls</translation>
    </message>
</context>
<context>
    <name>KVCalendarWidget</name>
    <message>
        <source>begin</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>end</source>
        <translation>End</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>KVCallWindowBase</name>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>Peer user refused talking.</source>
        <translation>The other party declined the call.</translation>
    </message>
    <message>
        <source>Peer user no answer.</source>
        <translation>The other party did not answer.</translation>
    </message>
    <message>
        <source>Peer user offline.</source>
        <translation>The other party is offline.</translation>
    </message>
    <message>
        <source>Peer user hangup.</source>
        <translation>The other party hung up.</translation>
    </message>
    <message>
        <source>Peer user disconnected.</source>
        <translation>The other party was disconnected.</translation>
    </message>
    <message>
        <source>hang up</source>
        <translation>Hang up</translation>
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
        <translation>If you hear nothing:
1. Check that the speakers or headphones are connected and switched on.
2. Check that the sound is not muted and the volume is up.
3. Plug the speakers or headphones into another socket.
4. Restart Jurisline or the computer.</translation>
    </message>
    <message>
        <source>listen</source>
        <translation>I can hear it</translation>
    </message>
    <message>
        <source>no listen</source>
        <translation>I can&apos;t hear it</translation>
    </message>
</context>
<context>
    <name>KVCheckMicroWidget</name>
    <message>
        <source>对着麦克风数从1数到10，您能看到蓝色滚动吗？</source>
        <translation>Count from 1 to 10 aloud. Do the dots around the microphone turn blue?</translation>
    </message>
    <message>
        <source>visible</source>
        <translation>I can see it</translation>
    </message>
    <message>
        <source>invisble</source>
        <translation>I can&apos;t see it</translation>
    </message>
</context>
<context>
    <name>KVCheckNetWidget</name>
    <message>
        <source>check...</source>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>success</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>Testing...</source>
        <translation>Testing...</translation>
    </message>
    <message>
        <source>Your network connection is normal</source>
        <translation>Your network connection is working.</translation>
    </message>
    <message>
        <source>You are not connected to the network</source>
        <translation>You are not connected to the network.</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Failed</translation>
    </message>
</context>
<context>
    <name>KVCheckVideoWidget</name>
    <message>
        <source>visible</source>
        <translation>I can see it</translation>
    </message>
    <message>
        <source>Invisible</source>
        <translation>I can&apos;t see it</translation>
    </message>
</context>
<context>
    <name>KVContactBookWidget</name>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>Busy</source>
        <translation>Busy</translation>
    </message>
    <message>
        <source>contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Department</source>
        <translation>Department</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Sex</source>
        <translation>Gender</translation>
    </message>
    <message>
        <source>Video Call</source>
        <translation>Video call</translation>
    </message>
    <message>
        <source>Audio Call</source>
        <translation>Voice call</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Man</source>
        <translation>Male</translation>
    </message>
    <message>
        <source>Woman</source>
        <translation>Female</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminals</translation>
    </message>
    <message>
        <source>Please select a USER to start the vioce call.</source>
        <translation>Please select a user to start the voice call.</translation>
    </message>
    <message>
        <source>Please select a user to start the video call.</source>
        <translation>Please select a user to start the video call.</translation>
    </message>
    <message>
        <source>No microphone detected, can not start voice talking.</source>
        <translation>No microphone found; a voice call cannot start.</translation>
    </message>
    <message>
        <source>Please stop current talking before start a call.</source>
        <translation>Please end the current call before starting another.</translation>
    </message>
    <message>
        <source>Please stop current meeting before start a call.</source>
        <translation>Please leave the current hearing before starting a call.</translation>
    </message>
    <message>
        <source>No video source available.</source>
        <translation>No video source available.</translation>
    </message>
    <message>
        <source>Please STOP current talking before start a call.</source>
        <translation>Please end the current call before starting another.</translation>
    </message>
    <message>
        <source>Please STOP current meeting before start a call.</source>
        <translation>Please leave the current hearing before starting a call.</translation>
    </message>
</context>
<context>
    <name>KVContactManagerWidget</name>
    <message>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>Organization</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminals</translation>
    </message>
    <message>
        <source>TopContact</source>
        <translation>Frequent contacts</translation>
    </message>
    <message>
        <source>Display online only</source>
        <translation>Show online only</translation>
    </message>
    <message>
        <source> All</source>
        <translation> All</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Search</translation>
    </message>
</context>
<context>
    <name>KVCreateMeetingWidget</name>
    <message>
        <source>Create Meeting</source>
        <translation>New hearing</translation>
    </message>
    <message>
        <source>meeting name</source>
        <translation>Hearing name</translation>
    </message>
    <message>
        <source>No more than 30 words in length</source>
        <translation>At most 30 characters</translation>
    </message>
    <message>
        <source>meeting description</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>No more than 70 words in length</source>
        <translation>At most 70 characters</translation>
    </message>
    <message>
        <source>participants</source>
        <translation>Participants</translation>
    </message>
    <message>
        <source>start meeting</source>
        <translation>Start hearing</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1&apos;s conference</source>
        <translation>%1&apos;s hearing</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>Please enter meeting title.</source>
        <translation>Please enter a hearing name.</translation>
    </message>
</context>
<context>
    <name>KVDeviceManager</name>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>domain device list get failed.</source>
        <translation>The device list could not be loaded.</translation>
    </message>
    <message>
        <source>channel list get by name failed.</source>
        <translation>The channel list could not be loaded.</translation>
    </message>
    <message>
        <source>Domain device add failed.</source>
        <translation>The device could not be added.</translation>
    </message>
    <message>
        <source>Domain device add time out.</source>
        <translation>Adding the device timed out.</translation>
    </message>
    <message>
        <source>Domain device delete failed.</source>
        <translation>The device could not be removed.</translation>
    </message>
    <message>
        <source>Domain device del failed.</source>
        <translation>The device could not be removed.</translation>
    </message>
    <message>
        <source>device type list get failed.</source>
        <translation>The device type list could not be loaded.</translation>
    </message>
    <message>
        <source>domain device para get failed.</source>
        <translation>The device settings could not be loaded.</translation>
    </message>
    <message>
        <source>device para get failed.</source>
        <translation>The device settings could not be loaded.</translation>
    </message>
    <message>
        <source>device para set failed.</source>
        <translation>The device settings could not be saved.</translation>
    </message>
    <message>
        <source>video channel basic para set failed.</source>
        <translation>The video channel settings could not be saved.</translation>
    </message>
    <message>
        <source>ipc start storage failed.</source>
        <translation>The camera could not start recording.</translation>
    </message>
    <message>
        <source>ipc start storage succeed.</source>
        <translation>The camera started recording.</translation>
    </message>
    <message>
        <source>ipc stop storage failed.</source>
        <translation>The camera could not stop recording.</translation>
    </message>
    <message>
        <source>ipc stop storage succeed.</source>
        <translation>The camera stopped recording.</translation>
    </message>
</context>
<context>
    <name>KVDeviceSelecter</name>
    <message>
        <source>Form</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>DeviceTitle</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>set</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>close/open</source>
        <translation>Turn on or off</translation>
    </message>
    <message>
        <source>[No Camera Device]</source>
        <translation>[No camera]</translation>
    </message>
    <message>
        <source>close micphone</source>
        <translation>Turn microphone off</translation>
    </message>
    <message>
        <source>open micphone</source>
        <translation>Turn microphone on</translation>
    </message>
    <message>
        <source>close camera</source>
        <translation>Turn camera off</translation>
    </message>
    <message>
        <source>open camera</source>
        <translation>Turn camera on</translation>
    </message>
    <message>
        <source>close audio</source>
        <translation>Turn sound off</translation>
    </message>
    <message>
        <source>open audio</source>
        <translation>Turn sound on</translation>
    </message>
</context>
<context>
    <name>KVDirectoryRecordDelegate</name>
    <message>
        <source>Added</source>
        <translation>Added</translation>
    </message>
</context>
<context>
    <name>KVDownloadDelegate</name>
    <message>
        <source>pause/resume</source>
        <translation>Pause or resume</translation>
    </message>
    <message>
        <source>stop and delete</source>
        <translation>Stop and delete</translation>
    </message>
    <message>
        <source>open download folder</source>
        <translation>Open download folder</translation>
    </message>
</context>
<context>
    <name>KVDownloader</name>
    <message>
        <source>KVDownloader</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>download manager</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>download mession has exist.</source>
        <translation>This recording is already being downloaded.</translation>
    </message>
    <message>
        <source>download failed.</source>
        <translation>Download failed.</translation>
    </message>
    <message>
        <source>download finished.</source>
        <translation>Download complete.</translation>
    </message>
    <message>
        <source>download incomplete.</source>
        <translation>Download incomplete.</translation>
    </message>
    <message>
        <source>Maximum support for %1 task at a time.</source>
        <translation>At most %1 downloads can run at a time.</translation>
    </message>
</context>
<context>
    <name>KVDownloaderWidget</name>
    <message>
        <source>Updater</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Downloading updates</source>
        <translation>Downloading updates</translation>
    </message>
    <message>
        <source>Time remaining: 0 minutes</source>
        <translation>Time remaining: 0 minutes</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>Time Remaining</source>
        <translation>Time remaining</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>about %1 hours</source>
        <translation>about %1 hours</translation>
    </message>
    <message>
        <source>%1 minutes</source>
        <translation>%1 minutes</translation>
    </message>
    <message>
        <source>1 minute</source>
        <translation>1 minute</translation>
    </message>
    <message>
        <source>%1 seconds</source>
        <translation>%1 seconds</translation>
    </message>
    <message>
        <source>1 second</source>
        <translation>1 second</translation>
    </message>
    <message>
        <source>Time remaining</source>
        <translation>Time remaining</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancle</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>of</source>
        <translation>of</translation>
    </message>
    <message>
        <source>Downloading Updates</source>
        <translation>Downloading updates</translation>
    </message>
    <message>
        <source>Failed to update and download the latest version!</source>
        <translation>The latest version could not be downloaded.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Download complete!</source>
        <translation>Download complete.</translation>
    </message>
    <message>
        <source>The file is shown in its folder.</source>
        <translation>The file is shown in its folder.</translation>
    </message>
    <message>
        <source>Forced upgrade to the latest version is required.</source>
        <translation>This version must be updated before use.</translation>
    </message>
    <message>
        <source>The update is saved as %1.</source>
        <translation>The update is saved as %1.</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Are you sure you want to cancel the download?</source>
        <translation>Are you sure you want to cancel the download?</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>Update</translation>
    </message>
</context>
<context>
    <name>KVFloatMeetingcontrol</name>
    <message>
        <source>Form</source>
        <translation>Hearing controls</translation>
    </message>
    <message>
        <source>Standard 1 layout</source>
        <translation>One tile</translation>
    </message>
    <message>
        <source>Standard 2 layout</source>
        <translation>Two tiles</translation>
    </message>
    <message>
        <source>Standard 4 layout</source>
        <translation>Four tiles</translation>
    </message>
    <message>
        <source>Standard 9 layout</source>
        <translation>Nine tiles</translation>
    </message>
    <message>
        <source>Wide 6 layout</source>
        <translation>Six tiles, wide</translation>
    </message>
    <message>
        <source>Standard 12 layout</source>
        <translation>Twelve tiles</translation>
    </message>
    <message>
        <source>Standard 16 layout</source>
        <translation>Sixteen tiles</translation>
    </message>
    <message>
        <source>Standard 25 layout</source>
        <translation>Twenty-five tiles</translation>
    </message>
    <message>
        <source>switch view</source>
        <translation>Switch view</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>Full screen</translation>
    </message>
</context>
<context>
    <name>KVJoinMeetingWidget</name>
    <message>
        <source>Meeting ID Join</source>
        <translation>Join by hearing ID</translation>
    </message>
    <message>
        <source>Meeting ID/Invite Code</source>
        <translation>Hearing ID or invitation code</translation>
    </message>
    <message>
        <source>Please input Conference ID or Invitation Code</source>
        <translation>Enter the hearing ID or invitation code</translation>
    </message>
    <message>
        <source>Enter Meeting</source>
        <translation>Join hearing</translation>
    </message>
    <message>
        <source>Audio Meeting</source>
        <translation>Audio only</translation>
    </message>
    <message>
        <source>Desktop Meeting</source>
        <translation>Share desktop</translation>
    </message>
</context>
<context>
    <name>KVJurislineMainWindow</name>
    <message>
        <source>auto check</source>
        <translation>Device check</translation>
    </message>
    <message>
        <source>setting</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>minimize</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>max</source>
        <translation>Maximize</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>restore down</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>Are you sure exit application?</source>
        <translation>Quit Jurisline?</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Streaming media service connection failed!</source>
        <translation>Could not connect to the media service.</translation>
    </message>
</context>
<context>
    <name>KVLoginDialog</name>
    <message>
        <source>Account Login</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>anonymous join</source>
        <translation>Join as guest</translation>
    </message>
    <message>
        <source>Account description</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Please enter a username.</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>User name is Not Correct!</source>
        <translation>The user name is not valid.</translation>
    </message>
    <message>
        <source>please input password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Password is Not Correct!</source>
        <translation>The password is not valid.</translation>
    </message>
    <message>
        <source>remember</source>
        <translation>Remember me</translation>
    </message>
    <message>
        <source>auto login</source>
        <translation>Sign in automatically</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>Conference ID/ Invitation Code</source>
        <translation>Hearing ID or invitation code</translation>
    </message>
    <message>
        <source>NickName</source>
        <translation>Display name</translation>
    </message>
    <message>
        <source>Join Meeting</source>
        <translation>Join hearing</translation>
    </message>
    <message>
        <source>Audio Meeting</source>
        <translation>Audio only</translation>
    </message>
    <message>
        <source>Share Desktop Meeting</source>
        <translation>Share desktop</translation>
    </message>
    <message>
        <source>Network Config</source>
        <translation>Network settings</translation>
    </message>
    <message>
        <source>Server IP</source>
        <translation>Server address</translation>
    </message>
    <message>
        <source>Please input ip address</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>IP address is illegal.</source>
        <translation>The IP address is not valid.</translation>
    </message>
    <message>
        <source>Port is illegal.</source>
        <translation>The port is not valid.</translation>
    </message>
    <message>
        <source>Please enter name account.</source>
        <translation>Please enter your name.</translation>
    </message>
    <message>
        <source>Input IP address is illegal.</source>
        <translation>The IP address is not valid.</translation>
    </message>
    <message>
        <source>Please enter IP and Port.</source>
        <translation>Please enter the server address and port.</translation>
    </message>
    <message>
        <source>Sorry, Please check network.</source>
        <translation>Could not connect. Please check the network.</translation>
    </message>
    <message>
        <source>Sorry, Pelease registered user.</source>
        <translation>This user is not registered.</translation>
    </message>
    <message>
        <source>Sorry, Username or Password error.</source>
        <translation>The user name or password is wrong.</translation>
    </message>
    <message>
        <source>Sorry, login failed.</source>
        <translation>Sign-in failed.</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>Others has login. Do you want kick it out?</source>
        <translation>This account is signed in elsewhere. Sign it out there?</translation>
    </message>
    <message>
        <source>Kick Out</source>
        <translation>Sign out there</translation>
    </message>
    <message>
        <source>No Kick</source>
        <translation>Keep it</translation>
    </message>
</context>
<context>
    <name>KVLoginSession</name>
    <message>
        <source>Question</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>Others has login. Do you want kick it out?</source>
        <translation>This account is signed in elsewhere. Sign it out there?</translation>
    </message>
    <message>
        <source>Kick Out</source>
        <translation>Sign out there</translation>
    </message>
    <message>
        <source>No Kick</source>
        <translation>Keep it</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Reconnect to server success.</source>
        <translation>Reconnected to the server.</translation>
    </message>
    <message>
        <source>Reconnecting to server...</source>
        <translation>Reconnecting to the server...</translation>
    </message>
    <message>
        <source>Disconnect, Please check netwrok or remote server close.</source>
        <translation>Disconnected. Please check the network or the server.</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>You are kicked out, please login again.</source>
        <translation>You were signed out. Please sign in again.</translation>
    </message>
</context>
<context>
    <name>KVLogoutWidget</name>
    <message>
        <source>Logout</source>
        <translation>Sign out</translation>
    </message>
</context>
<context>
    <name>KVMediaInfoSettingsPage</name>
    <message>
        <source>KVTQ</source>
        <translation>This program</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>ChannelName,VideoType,Reslution,Bitrate,FPS,LostRate,TotalFlow,LostNum,AudioType,SampleRate,Channel</source>
        <translation>Channel,Video,Resolution,Bitrate,Frame rate,Loss rate,Traffic,Lost packets,Audio,Sample rate,Channels</translation>
    </message>
    <message>
        <source>Memory %1GB</source>
        <translation>Memory %1 GB</translation>
    </message>
</context>
<context>
    <name>KVMediaPlayer</name>
    <message>
        <source>audio play</source>
        <translation>Audio player</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>KVMeetingAddUserWidget</name>
    <message>
        <source>Add meeting user</source>
        <translation>Invite participants</translation>
    </message>
    <message>
        <source>Or Scan QR code to join meeting</source>
        <translation>Or scan the QR code to join</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>KVMeetingCenter</name>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>Camera not detected</source>
        <translation>No camera found</translation>
    </message>
    <message>
        <source>No headset detected</source>
        <translation>No headset found</translation>
    </message>
    <message>
        <source>Capture start error</source>
        <translation>Capture could not start</translation>
    </message>
    <message>
        <source>, meeting join failed.</source>
        <translation>: could not join the hearing.</translation>
    </message>
    <message>
        <source>, quit meeting.</source>
        <translation>: left the hearing.</translation>
    </message>
    <message>
        <source>Meeting %1 start timeout.</source>
        <translation>Hearing %1 timed out while starting.</translation>
    </message>
    <message>
        <source>Meeting %1 start failed.</source>
        <translation>Hearing %1 could not start.</translation>
    </message>
    <message>
        <source>Meeting(ID:%1) has been locked.</source>
        <translation>Hearing %1 is locked.</translation>
    </message>
    <message>
        <source>Please check whether the webcam equipment is valid!</source>
        <translation>Please check that the camera works.</translation>
    </message>
    <message>
        <source>The stream address for collection could not be obtained. Please check whether the collection device is valid!</source>
        <translation>No stream address was received. Please check that the capture device works.</translation>
    </message>
    <message>
        <source>Meeting(ID:%1) join failed.</source>
        <translation>Could not join hearing %1.</translation>
    </message>
    <message>
        <source>Invite user(%1) to meeting failed.</source>
        <translation>Could not invite %1.</translation>
    </message>
    <message>
        <source>succeed to raise hands</source>
        <translation>Hand raised.</translation>
    </message>
    <message>
        <source>fail to raise hands</source>
        <translation>Could not raise your hand.</translation>
    </message>
    <message>
        <source>Meeting speaker set failed.</source>
        <translation>Could not set the speaker.</translation>
    </message>
    <message>
        <source>Meeting speaker cancel set failed.</source>
        <translation>Could not clear the speaker.</translation>
    </message>
    <message>
        <source>The other side cancel invite you to meeting.</source>
        <translation>The invitation was withdrawn.</translation>
    </message>
    <message>
        <source> refused to answer.</source>
        <translation> declined.</translation>
    </message>
    <message>
        <source> is unanswered.</source>
        <translation> did not answer.</translation>
    </message>
    <message>
        <source> is offline.</source>
        <translation> is offline.</translation>
    </message>
    <message>
        <source>Sorry, the other side user </source>
        <translation>Sorry, </translation>
    </message>
    <message>
        <source>You are kicked out from Meeting(ID:%1).</source>
        <translation>You were removed from hearing %1.</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>The host asked to open you camera.</source>
        <translation>The host asks you to turn on your camera.</translation>
    </message>
    <message>
        <source>Agree</source>
        <translation>Allow</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignore</translation>
    </message>
    <message>
        <source>The host has close your camera.</source>
        <translation>The host turned off your camera.</translation>
    </message>
    <message>
        <source>You have been banned from speaking.</source>
        <translation>You have been muted.</translation>
    </message>
    <message>
        <source>You have been allowed to speak.</source>
        <translation>You may speak now.</translation>
    </message>
    <message>
        <source>The host asked to open you micphone.</source>
        <translation>The host asks you to turn on your microphone.</translation>
    </message>
    <message>
        <source>Meeting(ID:%1) has stop.</source>
        <translation>Hearing %1 has ended.</translation>
    </message>
    <message>
        <source>Do you want to withdraw from the current meeting?</source>
        <translation>Leave the current hearing?</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Leave</translation>
    </message>
</context>
<context>
    <name>KVMeetingChatWidget</name>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Press Ctrl+Enter Send</source>
        <translation>Press Ctrl+Enter to send</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
</context>
<context>
    <name>KVMeetingCheck</name>
    <message>
        <source>check video</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>check audio</source>
        <translation>Speaker</translation>
    </message>
    <message>
        <source>check micro</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>check net</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>jump</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Device check</translation>
    </message>
</context>
<context>
    <name>KVMeetingCurrentUserWidget</name>
    <message>
        <source>Search Join User</source>
        <translation>Search participants</translation>
    </message>
    <message>
        <source>Lock Meeting</source>
        <translation>Lock hearing</translation>
    </message>
    <message>
        <source>All Mute</source>
        <translation>Mute all</translation>
    </message>
    <message>
        <source>All Unmute</source>
        <translation>Unmute all</translation>
    </message>
</context>
<context>
    <name>KVMeetingFloatWidget</name>
    <message>
        <source>to speak</source>
        <translation>Speaking</translation>
    </message>
</context>
<context>
    <name>KVMeetingInfoShowDetail</name>
    <message>
        <source>Form</source>
        <translation>Hearing details</translation>
    </message>
    <message>
        <source>invite meeting user</source>
        <translation>Invitation</translation>
    </message>
    <message>
        <source>invite you to the meeting</source>
        <translation>invites you to the hearing</translation>
    </message>
    <message>
        <source>MeetingID:

MeetingTheme:

StartTime:

QuestionMaster:
</source>
        <translation>Hearing ID:

Subject:

Start time:

Host:
</translation>
    </message>
</context>
<context>
    <name>KVMeetingInfoWidget</name>
    <message>
        <source>meetingID</source>
        <translation>Hearing ID</translation>
    </message>
    <message>
        <source>host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>meeting time</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>meeting</source>
        <translation>Hearings</translation>
    </message>
    <message>
        <source>  Create Conference</source>
        <translation>  New hearing</translation>
    </message>
    <message>
        <source>  Reserved Conference</source>
        <translation>  Schedule hearing</translation>
    </message>
    <message>
        <source>  Conference ID Join</source>
        <translation>  Join by ID</translation>
    </message>
    <message>
        <source>Current Meeting</source>
        <translation>Current hearings</translation>
    </message>
    <message>
        <source>History Meeting</source>
        <translation>Past hearings</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Calendar</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>Video Meeting</source>
        <translation>Video hearing</translation>
    </message>
    <message>
        <source>Audio Meeting</source>
        <translation>Audio only</translation>
    </message>
    <message>
        <source>Desktop Meeting</source>
        <translation>Share desktop</translation>
    </message>
    <message>
        <source>histroyMeeting</source>
        <translation>Past hearings</translation>
    </message>
    <message>
        <source>downloadRecord</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>Sorry, You have no authority to start the meeting.</source>
        <translation>You are not allowed to start this hearing.</translation>
    </message>
    <message>
        <source>edit</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Sorry, You have no authority to edit the meeting.</source>
        <translation>You are not allowed to edit this hearing.</translation>
    </message>
    <message>
        <source>Sorry, You have no authority to delete the meeting.</source>
        <translation>You are not allowed to delete this hearing.</translation>
    </message>
    <message>
        <source>Join Meeting</source>
        <translation>Join hearing</translation>
    </message>
    <message>
        <source>Start Meeting</source>
        <translation>Start hearing</translation>
    </message>
    <message>
        <source>get share screen rights fail.</source>
        <translation>Screen sharing was not granted.</translation>
    </message>
</context>
<context>
    <name>KVMeetingPlayer</name>
    <message>
        <source>Speaker</source>
        <translation>Speaker</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>Organizer</source>
        <translation>Organizer</translation>
    </message>
    <message>
        <source>Connection to the server lost, reconnecting...</source>
        <translation>Connection to the server lost, reconnecting...</translation>
    </message>
</context>
<context>
    <name>KVMeetingUserItemDelegate</name>
    <message>
        <source>Calling...</source>
        <translation>Calling...</translation>
    </message>
    <message>
        <source> (Speaker)</source>
        <translation> (speaker)</translation>
    </message>
    <message>
        <source> (Host)</source>
        <translation> (host)</translation>
    </message>
    <message>
        <source> (Organizer)</source>
        <translation> (organizer)</translation>
    </message>
</context>
<context>
    <name>KVMeetingUserItemModel</name>
    <message>
        <source>Unjoin user(%1)</source>
        <translation>Not joined (%1)</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>User %1 request to close mute, Agreest?</source>
        <translation>%1 asks to be unmuted. Allow?</translation>
    </message>
    <message>
        <source>Agree</source>
        <translation>Allow</translation>
    </message>
    <message>
        <source>No Agree</source>
        <translation>Decline</translation>
    </message>
</context>
<context>
    <name>KVMeetingWidget</name>
    <message>
        <source>Setting</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Video Court</source>
        <translation>Video court</translation>
    </message>
    <message>
        <source>right view</source>
        <translation>Right view</translation>
    </message>
    <message>
        <source>left view</source>
        <translation>Left view</translation>
    </message>
    <message>
        <source>Audio capture on-off</source>
        <translation>Microphone on or off</translation>
    </message>
    <message>
        <source>Micphone</source>
        <translation>Mic</translation>
    </message>
    <message>
        <source>select mic</source>
        <translation>Choose microphone</translation>
    </message>
    <message>
        <source>Video capture on-off</source>
        <translation>Camera on or off</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>select camera</source>
        <translation>Choose camera</translation>
    </message>
    <message>
        <source>Audio play on-off</source>
        <translation>Sound on or off</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>add user</source>
        <translation>Invite participants</translation>
    </message>
    <message>
        <source>Add User</source>
        <translation>Invite</translation>
    </message>
    <message>
        <source>record</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Meeting Ctrl</source>
        <translation>Participants</translation>
    </message>
    <message>
        <source>Shared Screen</source>
        <translation>Share screen</translation>
    </message>
    <message>
        <source>Shared App</source>
        <translation>Share window</translation>
    </message>
    <message>
        <source>more</source>
        <translation>More</translation>
    </message>
    <message>
        <source>MeetingInfo</source>
        <translation>Hearing details</translation>
    </message>
    <message>
        <source>switch lecture layout and free layout</source>
        <translation>Switch between speaker and free layout</translation>
    </message>
    <message>
        <source>SwitchView</source>
        <translation>Switch view</translation>
    </message>
    <message>
        <source>More</source>
        <translation>More</translation>
    </message>
    <message>
        <source>Layout</source>
        <translation>Layout</translation>
    </message>
    <message>
        <source>Trial operation</source>
        <translation>Hearing controls</translation>
    </message>
    <message>
        <source>Voice transcribe</source>
        <translation>Transcription</translation>
    </message>
    <message>
        <source>Meeting:%1</source>
        <translation>Hearing: %1</translation>
    </message>
    <message>
        <source>micphone</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>camera</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>audio output device</source>
        <translation>Speaker</translation>
    </message>
    <message>
        <source>meeting is not exist.</source>
        <translation>The hearing does not exist.</translation>
    </message>
    <message>
        <source>user is not in meeting.</source>
        <translation>The user is not in the hearing.</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>Join user(%1)</source>
        <translation>Participants (%1)</translation>
    </message>
    <message>
        <source>Unlock Meeting</source>
        <translation>Unlock hearing</translation>
    </message>
    <message>
        <source>Lock Meeting</source>
        <translation>Lock hearing</translation>
    </message>
    <message>
        <source>Whether to withdraw from the meeting?</source>
        <translation>Leave the hearing?</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>End hearing</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Leave</translation>
    </message>
    <message>
        <source>Whether to quit from the watch meeting?</source>
        <translation>Stop watching this hearing?</translation>
    </message>
    <message>
        <source>Whether to quit from the meeting?</source>
        <translation>Leave the hearing?</translation>
    </message>
    <message>
        <source>Quit Watch</source>
        <translation>Stop watching</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>switch view</source>
        <translation>Switch view</translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>gallery view</source>
        <translation>Gallery view</translation>
    </message>
    <message>
        <source>speaker view</source>
        <translation>Speaker view</translation>
    </message>
    <message>
        <source>exit fullscreen</source>
        <translation>Exit full screen</translation>
    </message>
    <message>
        <source>speaker set</source>
        <translation>Make speaker</translation>
    </message>
    <message>
        <source>listen</source>
        <translation>Unmute speaker</translation>
    </message>
    <message>
        <source>no listen</source>
        <translation>Mute speaker</translation>
    </message>
    <message>
        <source>close mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>open mute</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>close camera</source>
        <translation>Turn camera off</translation>
    </message>
    <message>
        <source>open camera</source>
        <translation>Turn camera on</translation>
    </message>
    <message>
        <source>kick out</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Click close video</source>
        <translation>Turn camera off</translation>
    </message>
    <message>
        <source>Click open video</source>
        <translation>Turn camera on</translation>
    </message>
    <message>
        <source>Click close micro</source>
        <translation>Turn microphone off</translation>
    </message>
    <message>
        <source>Click open micro</source>
        <translation>Turn microphone on</translation>
    </message>
    <message>
        <source>Don&apos;t turn on the camera!</source>
        <translation>The camera may not be turned on.</translation>
    </message>
    <message>
        <source>get share screen rights fail.</source>
        <translation>Screen sharing was not granted.</translation>
    </message>
    <message>
        <source>Click stop record</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>recording...</source>
        <translation>Recording...</translation>
    </message>
    <message>
        <source>Click Record</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>no record</source>
        <translation>Not recording</translation>
    </message>
    <message>
        <source>no available space for record.</source>
        <translation>There is no free space for the recording.</translation>
    </message>
    <message>
        <source>start meeting record fail.</source>
        <translation>Recording could not start.</translation>
    </message>
    <message>
        <source>Voice transcribing</source>
        <translation>Transcribing</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maximize</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Restore</translation>
    </message>
</context>
<context>
    <name>KVMessageBox</name>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Warn</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Question</translation>
    </message>
</context>
<context>
    <name>KVMineInfo</name>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>No video source available.</source>
        <translation>No video source available.</translation>
    </message>
</context>
<context>
    <name>KVNoticeWidget</name>
    <message>
        <source>Accept</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>HangUp</source>
        <translation>Decline</translation>
    </message>
    <message>
        <source>Meeting invite</source>
        <translation>Hearing invitation</translation>
    </message>
    <message>
        <source>%1 invite you to meeting</source>
        <translation>%1 invites you to a hearing</translation>
    </message>
    <message>
        <source>Audio call coming</source>
        <translation>Incoming voice call</translation>
    </message>
    <message>
        <source>Video call coming</source>
        <translation>Incoming video call</translation>
    </message>
    <message>
        <source>%1 invite you talk</source>
        <translation>%1 is calling you</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>Whether to withdraw from the watch meeting?</source>
        <translation>Stop watching this hearing?</translation>
    </message>
    <message>
        <source>Whether to withdraw from the meeting?</source>
        <translation>Leave the hearing?</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Leave</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>KVNotificationWidget</name>
    <message>
        <source>receive message from %1</source>
        <translation>Message from %1</translation>
    </message>
</context>
<context>
    <name>KVPasswordSettingsPage</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>Old Password:</source>
        <translation>Current password:</translation>
    </message>
    <message>
        <source>input old password</source>
        <translation>Current password</translation>
    </message>
    <message>
        <source>New Password:</source>
        <translation>New password:</translation>
    </message>
    <message>
        <source>input new password</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>Confirm Password:</source>
        <translation>Confirm password:</translation>
    </message>
    <message>
        <source>input confirm new password</source>
        <translation>New password again</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>strong</source>
        <translation>Strong</translation>
    </message>
    <message>
        <source>middle</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>weak</source>
        <translation>Weak</translation>
    </message>
    <message>
        <source>Please input old password</source>
        <translation>Please enter the current password.</translation>
    </message>
    <message>
        <source>Please input new password</source>
        <translation>Please enter the new password.</translation>
    </message>
    <message>
        <source>Please input confirm password</source>
        <translation>Please confirm the new password.</translation>
    </message>
    <message>
        <source>confirm password is not same with new password</source>
        <translation>The two new passwords differ.</translation>
    </message>
    <message>
        <source>old password cannot be same with new password</source>
        <translation>The new password must differ from the current one.</translation>
    </message>
    <message>
        <source>The new password may hold Latin characters only.</source>
        <translation>The new password may contain Latin characters only.</translation>
    </message>
    <message>
        <source>User password modify failed.</source>
        <translation>The password could not be changed.</translation>
    </message>
    <message>
        <source>User password modify succeed.</source>
        <translation>Password changed.</translation>
    </message>
    <message>
        <source>User password error.</source>
        <translation>The current password is wrong.</translation>
    </message>
</context>
<context>
    <name>KVPlaySettingsPage</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Play Setting</source>
        <translation>Playback settings</translation>
    </message>
    <message>
        <source>Start Transcode Num</source>
        <translation>Transcode from stream count</translation>
    </message>
    <message>
        <source>AutoPatorlInterval(5s at least)</source>
        <translation>Patrol interval (at least 5 s)</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>patrol time can not be less than 5s.</source>
        <translation>The patrol interval must be at least 5 s.</translation>
    </message>
    <message>
        <source>Config Play parameter success!</source>
        <translation>Playback settings saved.</translation>
    </message>
</context>
<context>
    <name>KVPlaybackWidget</name>
    <message>
        <source>Form</source>
        <translation>Playback</translation>
    </message>
    <message>
        <source>minimize</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>maximization</source>
        <translation>Maximize</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>start play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Meeting:%1</source>
        <translation>Hearing: %1</translation>
    </message>
    <message>
        <source>Open Directory</source>
        <translation>Save the recording</translation>
    </message>
    <message>
        <source>Text File (*.mp4)</source>
        <translation>Video files (*.mp4)</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>start playback failed</source>
        <translation>Playback could not start.</translation>
    </message>
    <message>
        <source>Meeting Name</source>
        <translation>Hearing</translation>
    </message>
    <message>
        <source>Meeting ID</source>
        <translation>Hearing ID</translation>
    </message>
</context>
<context>
    <name>KVSearchWidget</name>
    <message>
        <source>Search contacts meeting terminal...</source>
        <translation>Search contacts, hearings, terminals...</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Meeting</source>
        <translation>Hearings</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminals</translation>
    </message>
    <message>
        <source>Search meetings</source>
        <translation>Search hearings</translation>
    </message>
    <message>
        <source>Search contacts</source>
        <translation>Search contacts</translation>
    </message>
    <message>
        <source>Search meeting terminals</source>
        <translation>Search terminals</translation>
    </message>
</context>
<context>
    <name>KVSpeechTranscriberWidget</name>
    <message>
        <source>Transcribed</source>
        <translation>Transcribe</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Transcribed</translation>
    </message>
</context>
<context>
    <name>KVStatusWidget</name>
    <message>
        <source>not enabled</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>On</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
</context>
<context>
    <name>KVSysConfigDlg</name>
    <message>
        <source>SystemConfig</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Video Config</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Audio Config</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Play Config</source>
        <translation>Playback</translation>
    </message>
    <message>
        <source>AuxiliaryFunc</source>
        <translation>Auxiliary functions</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>MediaInfo</source>
        <translation>Media information</translation>
    </message>
</context>
<context>
    <name>KVTQMainWindow</name>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>meeting</source>
        <translation>Hearings</translation>
    </message>
    <message>
        <source>contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>setting</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Search contacts meeting terminal...</source>
        <translation>Search contacts, hearings, terminals...</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>minimize</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>Updated Version Detected!
 Do you want to UPDATE?</source>
        <translation>A new version is available.
Update now?</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Install process start failed.</source>
        <translation>The installer could not start.</translation>
    </message>
    <message>
        <source>Install process crashed.</source>
        <translation>The installer crashed.</translation>
    </message>
    <message>
        <source>Install process time out.</source>
        <translation>The installer timed out.</translation>
    </message>
    <message>
        <source>Install process read error</source>
        <translation>The installer could not be read.</translation>
    </message>
    <message>
        <source>Install process write error.</source>
        <translation>The installer could not be written.</translation>
    </message>
    <message>
        <source>Install process unknown error</source>
        <translation>The installer failed.</translation>
    </message>
    <message>
        <source>Disconnect, Please check netwrok or remote server close.</source>
        <translation>Disconnected. Please check the network or the server.</translation>
    </message>
    <message>
        <source>Reconnecting to server...</source>
        <translation>Reconnecting to the server...</translation>
    </message>
    <message>
        <source>Reconnect to server success.</source>
        <translation>Reconnected to the server.</translation>
    </message>
    <message>
        <source>You are kicked out, please login again.</source>
        <translation>You were signed out. Please sign in again.</translation>
    </message>
</context>
<context>
    <name>KVTalkBackManager</name>
    <message>
        <source>voice TalkBack from %1 to %2</source>
        <translation>Voice call from %1 to %2</translation>
    </message>
    <message>
        <source>video TalkBack from %1 to %2</source>
        <translation>Video call from %1 to %2</translation>
    </message>
</context>
<context>
    <name>KVUpdater</name>
    <message>
        <source>A new version %1 is available.</source>
        <translation>Version %1 is available.</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>Would you like to download the update now?</source>
        <translation>Download the update now?</translation>
    </message>
</context>
<context>
    <name>KVUtilsWidget</name>
    <message>
        <source>start record</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>end record</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>recording...</source>
        <translation>Recording...</translation>
    </message>
</context>
<context>
    <name>KVVersionSettingsPage</name>
    <message>
        <source>Version Info</source>
        <translation>Version information</translation>
    </message>
    <message>
        <source>Current Version:</source>
        <translation>Current version:</translation>
    </message>
    <message>
        <source>PC QRCode</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>Android QRCode</source>
        <translation>Android</translation>
    </message>
    <message>
        <source>IOS QRCode</source>
        <translation>iOS</translation>
    </message>
</context>
<context>
    <name>KVVideoCallTransparentWidget</name>
    <message>
        <source>VideoCall</source>
        <translation>Video call</translation>
    </message>
    <message>
        <source>Min</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>Waiting...</source>
        <translation>Waiting...</translation>
    </message>
    <message>
        <source>Ban Mic</source>
        <translation>Mic off</translation>
    </message>
    <message>
        <source>mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Voice Call</source>
        <translation>Voice call</translation>
    </message>
    <message>
        <source>turn to voice call</source>
        <translation>Switch to voice call</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>voice</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>Hang Up</source>
        <translation>Hang up</translation>
    </message>
    <message>
        <source>hang up</source>
        <translation>Hang up</translation>
    </message>
    <message>
        <source>restore</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>maximize</source>
        <translation>Maximize</translation>
    </message>
</context>
<context>
    <name>KVVideoCallWidget</name>
    <message>
        <source>KVVideoCall</source>
        <translation>Video call</translation>
    </message>
    <message>
        <source>waiting for acceptance...</source>
        <translation>Waiting for an answer...</translation>
    </message>
    <message>
        <source>video call in progress...</source>
        <translation>Video call in progress...</translation>
    </message>
    <message>
        <source>StartTalk Error:%1</source>
        <translation>The call could not start: %1</translation>
    </message>
    <message>
        <source>Start talk failed.</source>
        <translation>The call could not start.</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>Talkback(%1) stopped.</source>
        <translation>Call %1 ended.</translation>
    </message>
    <message>
        <source>Join Talk Error:%1.</source>
        <translation>Could not join the call: %1.</translation>
    </message>
    <message>
        <source>Join talk failed.</source>
        <translation>Could not join the call.</translation>
    </message>
</context>
<context>
    <name>KVVideoSettingsPage</name>
    <message>
        <source>Video Source Setting</source>
        <translation>Video source</translation>
    </message>
    <message>
        <source>Capture Type:</source>
        <translation>Source type:</translation>
    </message>
    <message>
        <source>Court:</source>
        <translation>Court:</translation>
    </message>
    <message>
        <source>Court Room:</source>
        <translation>Courtroom:</translation>
    </message>
    <message>
        <source>device:</source>
        <translation>Device:</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>Rotate</source>
        <translation>Rotate</translation>
    </message>
    <message>
        <source>Video Quality</source>
        <translation>Video quality</translation>
    </message>
    <message>
        <source>Video Bitrate</source>
        <translation>Video bitrate</translation>
    </message>
    <message>
        <source>Network Qos</source>
        <translation>Network quality</translation>
    </message>
    <message>
        <source>Mirror</source>
        <translation>Mirror</translation>
    </message>
    <message>
        <source>DualStream</source>
        <translation>Dual stream</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>audio preview</source>
        <translation>Sound preview</translation>
    </message>
    <message>
        <source>Transport Type</source>
        <translation>Transport</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>Middle</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>High</source>
        <translation>High</translation>
    </message>
    <message>
        <source>Define</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Local Camera</source>
        <translation>Local camera</translation>
    </message>
    <message>
        <source>Internet Camera</source>
        <translation>Network camera</translation>
    </message>
    <message>
        <source>[No Camera Device]</source>
        <translation>[No camera]</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>config Video source success!</source>
        <translation>Video source saved.</translation>
    </message>
</context>
<context>
    <name>KVVoiceCallWidget</name>
    <message>
        <source>VoiceCall</source>
        <translation>Voice call</translation>
    </message>
    <message>
        <source>Min</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>UserName</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>waiting for acceptance...</source>
        <translation>Waiting for an answer...</translation>
    </message>
    <message>
        <source>Ban Mic</source>
        <translation>Mic off</translation>
    </message>
    <message>
        <source>mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>voice</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>hang up</source>
        <translation>Hang up</translation>
    </message>
    <message>
        <source>KVVoiceCall</source>
        <translation>Voice call</translation>
    </message>
    <message>
        <source>Waiting for acceptance...</source>
        <translation>Waiting for an answer...</translation>
    </message>
    <message>
        <source>Voice call in progress...</source>
        <translation>Voice call in progress...</translation>
    </message>
    <message>
        <source>Start Talk</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>Peer user Agree/Disagree.</source>
        <translation>Waiting for the other party.</translation>
    </message>
    <message>
        <source>Talkback Status:Stop</source>
        <translation>Call ended</translation>
    </message>
    <message>
        <source>Talkback has stoped.</source>
        <translation>The call has ended.</translation>
    </message>
</context>
<context>
    <name>KVWebView</name>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>Meeting start watch failed.</source>
        <translation>Watching the hearing could not start.</translation>
    </message>
    <message>
        <source>Open Directory</source>
        <translation>Save the file</translation>
    </message>
    <message>
        <source>Text File (*.*)</source>
        <translation>All files (*.*)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; download completed!</source>
        <translation>&quot;%1&quot; downloaded.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; download Cancelled!</source>
        <translation>Download of &quot;%1&quot; cancelled.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; download Interrupted!</source>
        <translation>Download of &quot;%1&quot; interrupted.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
</context>
<context>
    <name>MirrorLayoutEx</name>
    <message>
        <source>Form</source>
        <translation>Hearing</translation>
    </message>
</context>
<context>
    <name>PlayOrderControl</name>
    <message>
        <source>Form</source>
        <translation>Playback</translation>
    </message>
</context>
<context>
    <name>PlayScaleBar</name>
    <message>
        <source>Form</source>
        <translation>Playback</translation>
    </message>
</context>
<context>
    <name>PlaybackListView</name>
    <message>
        <source>Form</source>
        <translation>Recordings</translation>
    </message>
    <message>
        <source>no records found</source>
        <translation>No recordings found</translation>
    </message>
    <message>
        <source>record list</source>
        <translation>Recordings</translation>
    </message>
</context>
<context>
    <name>PlaybackVolumeBar</name>
    <message>
        <source>Form</source>
        <translation>Volume</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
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
        <translation>Show</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>ShareScreenControl</name>
    <message>
        <source>Video capture on-off</source>
        <translation>Camera on or off</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>select camera</source>
        <translation>Choose camera</translation>
    </message>
    <message>
        <source>Audio capture on-off</source>
        <translation>Microphone on or off</translation>
    </message>
    <message>
        <source>Micphone</source>
        <translation>Mic</translation>
    </message>
    <message>
        <source>select mic</source>
        <translation>Choose microphone</translation>
    </message>
    <message>
        <source>Audio play on-off</source>
        <translation>Sound on or off</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>select speaker</source>
        <translation>Choose speaker</translation>
    </message>
    <message>
        <source>add user</source>
        <translation>Invite participants</translation>
    </message>
    <message>
        <source>Add User</source>
        <translation>Invite</translation>
    </message>
    <message>
        <source>record</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>more</source>
        <translation>More</translation>
    </message>
    <message>
        <source>MeetingInfo</source>
        <translation>Hearing details</translation>
    </message>
    <message>
        <source>Meeting Ctrl</source>
        <translation>Participants</translation>
    </message>
    <message>
        <source>Meeting Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Meeting Quit</source>
        <translation>Leave</translation>
    </message>
    <message>
        <source>StopShare</source>
        <translation>Stop sharing</translation>
    </message>
</context>
<context>
    <name>WindowSnapshot</name>
    <message>
        <source>Form</source>
        <translation>Window</translation>
    </message>
</context>
</TS>
