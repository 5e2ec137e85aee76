<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KVJurislineMainWindow</name>
    <message>
        <source>Jurisline</source>
        <translation>Jurisline</translation>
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
    <name>KVActivityIndicatorWidget</name>
    <message>
        <source>Loading...</source>
        <translation>加载中...</translation>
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
    <name>KVJurislineMainWindow</name>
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
</context>
<context>
    <name>KVMeetingFloatWidget</name>
    <message>
        <source>to speak</source>
        <translation>正在发言</translation>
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
    <name>KVContactItemDelegate</name>
    <message>
        <source>Added</source>
        <translation>已添加</translation>
    </message>
</context>
<context>
    <name>KVOrganizationItemDelegate</name>
    <message>
        <source>Added</source>
        <translation>已添加</translation>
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
</TS>
