<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Acceptance</name>
    <message>
        <location filename="../history/AcceptanceTexts.cpp" line="+19"/>
        <source>保存正确的密码（设备列表的“设置密码…”）后再检查一次。终端在多次密码错误后会锁定账户，所以不再向它发送任何请求。</source>
        <translation>Store the right password (&quot;Set password…&quot; in the device list), then check again. Terminals lock an account after repeated wrong passwords, so nothing more was sent to it.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>启动监听服务，把终端的回调指向本机（设备列表的“应用控制台当前设置”），并在防火墙中开放端口 %2。</source>
        <translation>Start the listener, point the terminal&apos;s callbacks at this PC (&quot;Apply console settings&quot; in the device list) and open port %2 in the firewall.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>端口 %1 有应答；FTP 端口 %2 有应答</source>
        <translation>port %1 answers; FTP port %2 answers</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>端口 %1 有应答；FTP 端口 %2 无应答</source>
        <translation>port %1 answers; FTP port %2 does not</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>照片下载需要 FTP 端口。</source>
        <translation>Photo downloads need the FTP port.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1:%2 在 %3 ms 内无应答（%4）</source>
        <translation>%1:%2 did not answer within %3 ms (%4)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>检查终端的电源、网线和设备清单中的地址。</source>
        <translation>Check the terminal&apos;s power, its cable and its address in the device list.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>HTTP 接口像终端一样应答</source>
        <translation>the HTTP interface answers like a terminal</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>应答不像终端：%1</source>
        <translation>the reply is not a terminal&apos;s: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>检查这个地址是否属于终端，以及端口是否正确。</source>
        <translation>Check that the address belongs to a terminal and that the port is right.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>终端接受了保存的密码</source>
        <translation>the terminal took the stored password</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>终端拒绝了密码：%1</source>
        <translation>the terminal refused the password: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>无法读取密码：%1</source>
        <translation>the password could not be read: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>在设备列表中为终端保存密码（“设置密码…”，只保存到钥匙串）。</source>
        <translation>Store the terminal&apos;s password in the device list (&quot;Set password…&quot;, only in the keyring).</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>同步终端的时间（设备列表的“同步时间”），然后再检查。</source>
        <translation>Sync the terminal&apos;s time (&quot;Sync time&quot; in the device list), then check again.</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>勾选“等待测试识别”后再检查，并在终端上做一次测试识别。</source>
        <translation>Tick &quot;Wait for test recognitions&quot;, check again, and make a test recognition on the terminal.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>把人员名单同步到终端（人员名单的“同步…”），然后再检查。</source>
        <translation>Sync the roster to the terminal (&quot;Sync…&quot; in the roster), then check again.</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>在人员名单中按“检查照片”。</source>
        <translation>Press &quot;Check photos&quot; in the roster.</translation>
    </message>
    <message>
        <location line="-51"/>
        <source>序列号 %1 与设备清单一致</source>
        <translation>serial %1 matches the device list</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>序列号 %1 已存入设备清单</source>
        <translation>serial %1 stored in the device list</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>终端的序列号是 %1，设备清单中是 %2</source>
        <translation>the terminal says %1, the device list %2</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+57"/>
        <source>确认这个地址是正确的终端，或在设备清单中更正序列号。</source>
        <translation>Make sure the address is the right terminal, or correct the serial in the device list.</translation>
    </message>
    <message>
        <location line="-55"/>
        <source>终端没有给出序列号</source>
        <translation>the terminal gave no serial</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+2"/>
        <source>时钟偏差 %1 ms（允许 %2 ms）</source>
        <translation>clock off by %1 ms (tolerance %2 ms)</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>事件日志中没有这台终端的心跳或记录</source>
        <translation>no heartbeat or record of this terminal in the event journal</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>先让回调正常工作（见“回调”）。</source>
        <translation>Get its callbacks working first (see callbacks).</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>心跳经 %1 到达本机</source>
        <translation>heartbeats reach this PC through %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>心跳到达本机（回调不是由本机设置的）</source>
        <translation>heartbeats reach this PC (the callback was not set from this PC)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>心跳回调设为 %1 之后没有收到心跳</source>
        <translation>no heartbeat arrived since the heartbeat callback was set to %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>最后一次心跳（经 %1）是 %3 s 前，超过三个心跳间隔</source>
        <translation>the last heartbeat (through %1) came %3 s ago, more than three heartbeat intervals</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>本机从未设置回调，也没有收到心跳</source>
        <translation>the callbacks were never set from this PC and no heartbeat arrived</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>设置回调后收到了人员 %1 的识别记录</source>
        <translation>a recognition record of person %1 arrived after the callback was set</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>设置回调后还没有收到识别记录</source>
        <translation>no recognition record arrived since the callback was set</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>无需更改（%1 人不变）</source>
        <translation>no change (%1 unchanged)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>新建 %1，更新 %2，删除 %3，跳过 %4，不变 %5</source>
        <translation>%1 to create, %2 to update, %3 to delete, %4 skipped, %5 unchanged</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>%1 人无法查询：%2</source>
        <translation>%1 person(s) could not be looked up: %2</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+8"/>
        <source>人员名单是空的</source>
        <translation>the roster is empty</translation>
    </message>
    <message>
        <location line="-7"/>
        <source>%1 人的照片都通过了检查</source>
        <translation>the photos of all %1 person(s) passed the checks</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片未通过检查：%1</source>
        <translation>photos rejected: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>换一张照片再导入，然后同步。</source>
        <translation>Replace those photos, import them again, then sync.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片尚未检查：%1</source>
        <translation>photos not checked yet: %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>端口 %1 有应答</source>
        <translation>port %1 answers</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>最后一次心跳在 %1 s 前</source>
        <translation>the last heartbeat came %1 s ago</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 s 没有心跳，超过三个心跳间隔（%3 s）</source>
        <translation>no heartbeat for %1 s, more than three heartbeat intervals (%3 s)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>这台终端的心跳从未到达本机的监听服务（端口 %2）</source>
        <translation>no heartbeat of this terminal reached this listener (port %2)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>这个地址的心跳带有序列号 %1，设备清单中是 %2</source>
        <translation>heartbeats from this address carry serial %1, the device list %2</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>终端拒绝过这个密码；密码更改之前不再发送</source>
        <translation>the terminal refused this password; it is not sent again until the password changes</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>登录请求没有应答：%1</source>
        <translation>the login request got no answer: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>抽查的 %1 人与终端一致</source>
        <translation>the %1 sampled person(s) match the terminal</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>抽查的 %2 人中有 %1 人在终端上不同：%3</source>
        <translation>%1 of %2 sampled person(s) differ on the terminal: %3</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>把人员名单同步到终端（roster sync），然后再检查。</source>
        <translation>Sync the roster to the terminal (roster sync), then check again.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>未判断：终端不可达</source>
        <translation>not judged: the terminal cannot be reached</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>未判断：终端拒绝了密码，没有再发送请求</source>
        <translation>not judged: the terminal refused the password and nothing more was sent</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>未判断：没有可用的密码</source>
        <translation>not judged: no password to use</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>未判断：无法读取 %1</source>
        <translation>not judged: %1 cannot be read</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>未判断：没有可比较的人员名单</source>
        <translation>not judged: no roster to compare</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>导入人员名单并同步到终端；现场不登记人员时，勾选“无人员登记”后再检查。</source>
        <translation>Import the roster and sync it to the terminals; for a site without enrolment, tick &quot;No enrolment&quot; and check again.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>现场声明为无人员登记</source>
        <translation>the site is declared as one without enrolment</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>未判断：检查被取消</source>
        <translation>not judged: the check was cancelled</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>可达</source>
        <translation>Reachable</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>终端</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>时钟</source>
        <translation>Clock</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>回调</source>
        <translation>Callbacks</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>识别记录</source>
        <translation>Events</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>人员名单</source>
        <translation>Roster</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>照片</source>
        <translation>Photos</translation>
    </message>
</context>
<context>
    <name>AcceptanceWindow</name>
    <message>
        <location filename="../console/fleet/AcceptanceWindow.cpp" line="+44"/>
        <source>未判断</source>
        <translation>Not judged</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>通过</source>
        <translation>Passed</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>未通过</source>
        <translation>Failed</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>验收检查</source>
        <translation>Acceptance check</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>终端</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>按“全部检查”开始。</source>
        <translation>Press &quot;Check all&quot; to start.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>等待测试识别（秒）</source>
        <translation>Wait for test recognitions (s)</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>无人员登记</source>
        <translation>No enrolment</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>现场不在终端上登记人员：空的人员名单也算通过，并随结果一起记录。</source>
        <translation>The site enrols nobody on the terminals: an empty roster passes, and this is kept with the result.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>全部检查</source>
        <translation>Check all</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>重新检查未通过的</source>
        <translation>Check failed again</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>验收检查…</source>
        <translation>Acceptance check…</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>没有未通过的终端。</source>
        <translation>No terminal failed.</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>设备列表是空的：请先在“设备”→“设备列表…”中添加终端</source>
        <translation>The device list is empty: add terminals in &quot;Devices&quot; → &quot;Device list…&quot; first</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>无法打开设备列表：%1</source>
        <translation>Cannot open the device list: %1</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>正在检查…</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>正在等待测试识别：%1。请在这些终端上识别一次。</source>
        <translation>Waiting for test recognitions: %1. Make one recognition at each of these terminals.</translation>
    </message>
    <message>
        <location line="+49"/>
        <source>提示：%1</source>
        <translation>Hint: %1</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>%1 / %2 台终端通过，%3 台未完成，%4 台未通过</source>
        <translation>%1 of %2 passed, %3 incomplete, %4 failed</translation>
    </message>
</context>
<context>
    <name>AddressTexts</name>
    <message>
        <location filename="../console/widgets/AddressTexts.cpp" line="+5"/>
        <source>“%1”不是 IPv4 地址：请写四个 0 到 255 的数，用点分开，不带前导零，例如 192.168.1.20</source>
        <translation>“%1” is not an IPv4 address: write four numbers 0–255 separated by dots, without leading zeros, e.g. 192.168.1.20</translation>
    </message>
</context>
<context>
    <name>AppSettings</name>
    <message>
        <location filename="../base/AppSettings.cpp" line="+65"/>
        <source>设置 %1：&quot;%2&quot; 不是%3；使用默认值 &quot;%4&quot;</source>
        <translation>setting %1: &quot;%2&quot; is not %3; using the default &quot;%4&quot;</translation>
    </message>
    <message>
        <location line="+49"/>
        <source>以下之一：%1</source>
        <translation>one of %1</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>IPv4 地址（四个 0-255 的数，不带前导零）</source>
        <translation>an IPv4 address (four numbers 0-255 without leading zeros)</translation>
    </message>
    <message>
        <location line="+15"/>
        <location line="+14"/>
        <source>%1 到 %2 之间的整数</source>
        <translation>a whole number from %1 to %2</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>on 或 off</source>
        <translation>on or off</translation>
    </message>
</context>
<context>
    <name>CallbackListener</name>
    <message>
        <location filename="../intake/CallbackListener.cpp" line="+75"/>
        <source>无法绑定套接字 %1:%2。%3</source>
        <translation>Could not bind socket %1:%2. %3</translation>
    </message>
    <message>
        <location line="+145"/>
        <source> http服务已开启，端口%1</source>
        <translation> HTTP service started, port %1</translation>
    </message>
    <message>
        <location line="-8"/>
        <location filename="../intake/ListenerConnection.cpp" line="+492"/>
        <source>心跳：%1 %2 %3 %4 %5</source>
        <translation>Heartbeat: %1 %2 %3 %4 %5</translation>
    </message>
    <message>
        <location filename="../intake/ListenerConnection.cpp" line="+19"/>
        <source>注册回调：%1 %2 %3 %4 %5 %6 %7</source>
        <translation>Photo registration: %1 %2 %3 %4 %5 %6 %7</translation>
    </message>
</context>
<context>
    <name>CallbackListenerPanel</name>
    <message>
        <location filename="../console/main/CallbackListenerPanel.cpp" line="+25"/>
        <source>开启监听服务</source>
        <translation>Start listener</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>关闭监听服务</source>
        <translation>Stop listener</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>事件日志无法写入（%1）：识别记录暂以 503 拒收，终端会重新发送</source>
        <translation>The event journal cannot be written (%1): recognition records are refused with 503 for now; the terminals send them again</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>事件日志无法打开（%1）：识别记录暂以 503 拒收，可在“事件记录”窗口中关闭事件日志</source>
        <translation>The event journal cannot be opened (%1): recognition records are refused with 503 for now; the journal can be switched off in the &quot;Events&quot; window</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>显示心跳</source>
        <translation>Show heartbeats</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>已有 %1 台以上终端在发送心跳，它们的心跳行会淹没按钮的应答。要在信息框中隐藏心跳吗？（心跳仍在“事件记录”中；可随时用“显示心跳”切换。）</source>
        <translation>More than %1 terminals are sending heartbeats, and their lines bury the buttons&apos; replies. Hide heartbeats in the Information box? (They stay in the event view; &quot;Show heartbeats&quot; switches them back at any time.)</translation>
    </message>
    <message>
        <location line="+42"/>
        <source>上次关闭时监听服务在运行，但这次未能启动：%1</source>
        <translation>The listener was running when the window last closed, but could not start now: %1</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>端口 %1 已被本机的 Miravel 监听服务（miravel-listen.service）占用：终端的事件由该服务接收并记入它的事件日志。要在此窗口监听，请先停止该服务（sudo systemctl stop miravel-listen）。</source>
        <translation>Port %1 is held by this PC&apos;s Miravel listener service (miravel-listen.service): the service receives the terminals&apos; events and keeps them in its event journal. To listen in this window, stop the service first (sudo systemctl stop miravel-listen).</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>端口 %1 已被另一个 Miravel 监听（miravelctl listen 或另一个窗口）占用。
%2</source>
        <translation>Port %1 is held by another Miravel listener (miravelctl listen or another window).
%2</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>转发到 %1 已恢复</source>
        <translation>Forwarding to %1 works again</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>转发到 %1 失败，稍后重试：%2</source>
        <translation>Forwarding to %1 failed; retrying shortly: %2</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>不转发到 %1；接收照常进行</source>
        <translation>Not forwarding to %1; intake goes on</translation>
    </message>
</context>
<context>
    <name>CloudTestPage</name>
    <message>
        <location filename="../console/main/CloudTestPage.ui" line="+20"/>
        <source>Fenmar设备测试</source>
        <translation>Fenmar device tests</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>应用</source>
        <translation>Application</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Ver</source>
        <translation>Ver</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>AppID</source>
        <translation>AppID</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>AppKey</source>
        <translation>AppKey</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>AppSecret</source>
        <translation>AppSecret</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>token</source>
        <translation>token</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>鉴权</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>人员</source>
        <translation>Persons</translation>
    </message>
    <message>
        <location line="+12"/>
        <location line="+205"/>
        <source>人员ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <location line="-179"/>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>身份证号</source>
        <translation>ID number</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>人员录入</source>
        <translation>Create person</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>人员删除</source>
        <translation>Delete person</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>人员查询</source>
        <translation>Query person</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>人员设备受权</source>
        <translation>Grant devices</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>人员设备销权</source>
        <translation>Revoke devices</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>人员授权设备查询</source>
        <translation>Granted devices</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>人员更新</source>
        <translation>Update person</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>人员搜索</source>
        <translation>Search persons</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>人员设备批量销权</source>
        <translation>Revoke all</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>人脸照片</source>
        <translation>Face photos</translation>
    </message>
    <message>
        <location line="+38"/>
        <source>照片ID</source>
        <translation>Photo ID</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <location line="+52"/>
        <source>照片注册</source>
        <translation>Register</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>照片删除</source>
        <translation>Delete photo</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>照片查询</source>
        <translation>Query photo</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>照片状态查询</source>
        <translation>Photo state</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>开启注册模式</source>
        <translation>Reg. mode</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>拍照注册</source>
        <translation>Photo reg.</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>调整照片大小</source>
        <translation>Resize photo</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>选择照片</source>
        <translation>Pick photo</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>设备</source>
        <translation>Devices</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>设备序列号</source>
        <translation>Device key</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>设备名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>设备tag</source>
        <translation>Device tag</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>目标设备序列号</source>
        <translation>Target key</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>设备创建</source>
        <translation>Create device</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备删除</source>
        <translation>Delete device</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备绑定</source>
        <translation>Bind device</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备启用</source>
        <translation>Enable device</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备查询</source>
        <translation>Query device</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备同步</source>
        <translation>Sync device</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备禁用</source>
        <translation>Disable device</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备授权人员</source>
        <translation>Grant persons</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备列表查询</source>
        <translation>List devices</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备销权人员</source>
        <translation>Revoke persons</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备销权批量人员</source>
        <translation>Revoke all persons</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备更新</source>
        <translation>Update device</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备升级</source>
        <translation>Upgrade device</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备授权人员复制</source>
        <translation>Copy grants</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>开启设备模式</source>
        <translation>Device mode</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备授权人员查询</source>
        <translation>Granted persons</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>参数</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>语音模式</source>
        <translation>Voice</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>1：不需要语音播报</source>
        <translation>1: No voice</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>2：播报name</source>
        <translation>2: Say the name</translation>
    </message>
    <message>
        <location line="+5"/>
        <location line="+62"/>
        <location line="+77"/>
        <source>100：自定义</source>
        <translation>100: Custom</translation>
    </message>
    <message>
        <location line="-125"/>
        <source>语音模式自定义内容</source>
        <translation>Custom voice text</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>显示模式</source>
        <translation>Display</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>1：显示name</source>
        <translation>1: Name</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>显示模式自定义内容</source>
        <translation>Custom display text</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>串口模式</source>
        <translation>Serial</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>1：开门</source>
        <translation>1: Open door</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>2：不输出</source>
        <translation>2: No output</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>3：输出phone</source>
        <translation>3: Phone</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>4：输出idNo</source>
        <translation>4: ID number</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>串口模式自定义内容</source>
        <translation>Custom serial text</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>识别距离</source>
        <translation>Distance</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>0：无限制（默认）</source>
        <translation>0: No limit</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1：0.5米以内</source>
        <translation>1: Within 0.5 m</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>2：1米以内</source>
        <translation>2: Within 1 m</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>3：1.5米以内</source>
        <translation>3: Within 1.5 m</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>4：2米以内</source>
        <translation>4: Within 2 m</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>5：3米以内</source>
        <translation>5: Within 3 m</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>6：4米以内</source>
        <translation>6: Within 4 m</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>预览视频流</source>
        <translation>Video preview</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>1：正常（默认，RGB可视，红外不可视）</source>
        <translation>1: Normal</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>2：预览/可视</source>
        <translation>2: Preview</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>3：不预览/不可视</source>
        <translation>3: No preview</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>设备名称显示类型</source>
        <translation>Name shown</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>1：显示应用名称</source>
        <translation>1: App name</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>2：显示设备名称</source>
        <translation>2: Device name</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>3：显示应用名称+设备名称</source>
        <translation>3: App + device</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>设备LOGO素材Url</source>
        <translation>Device logo URL</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>识别记录阈值</source>
        <translation>Record threshold</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>陌生人识别</source>
        <translation>Strangers</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>1：不识别陌生人</source>
        <translation>1: Ignore</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>2：识别陌生人</source>
        <translation>2: Recognise</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>设备UI方向</source>
        <translation>Screen orientation</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>1：横屏</source>
        <translation>1: Landscape</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>2：竖屏</source>
        <translation>2: Portrait</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>介绍</source>
        <translation>Intro</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>短语</source>
        <translation>Phrase</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>识别时间间隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>陌生人判定</source>
        <translation>Stranger checks</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>查询设备配置</source>
        <translation>Query config</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>修改设备配置</source>
        <translation>Change config</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>信息</source>
        <translation>Information</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>开启WEB服务</source>
        <translation>Web service</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>测试发送记录</source>
        <translation>Send test record</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>connect</source>
        <translation>connect</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>disconnect</source>
        <translation>disconnect</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>Create Clients</source>
        <translation>Create Clients</translation>
    </message>
    <message>
        <location filename="../console/main/CloudTestPage.cpp" line="+243"/>
        <source>result:成功</source>
        <translation>result: success</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>result:失败</source>
        <translation>result: failure</translation>
    </message>
</context>
<context>
    <name>CommandTexts</name>
    <message>
        <location filename="../cli/IntakeCommands.cpp" line="+137"/>
        <source>事件日志无法打开（%1）：在能打开之前，记录以 503 拒收</source>
        <translation>the event journal cannot be opened (%1): records are refused with 503 until it can</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>事件日志无法清理：%1</source>
        <translation>the event journal could not be pruned: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>%1 条超过 event_retention_days 的事件会保留到每个转发目标都确认收到（见 events forward-status）</source>
        <translation>%1 events past event_retention_days are kept until every forwarding sink confirms them (see events forward-status)</translation>
    </message>
    <message>
        <location line="+76"/>
        <source>miravelctl：转发到 %1 已恢复</source>
        <translation>miravelctl: forwarding to %1 works again</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>miravelctl：转发到 %1 失败，正在重试：%2</source>
        <translation>miravelctl: forwarding to %1 fails, retrying: %2</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>miravelctl：不转发到 %1；接收照常进行</source>
        <translation>miravelctl: not forwarding to %1; intake goes on</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>事件日志无法打开期间，事件不转发</source>
        <translation>events are not forwarded while the journal cannot be opened</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>miravelctl：记录以 503 拒收：%1</source>
        <translation>miravelctl: records are refused with 503: %1</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>设置 watch 已开启，但没有事件日志，无法巡检</source>
        <translation>the setting watch is on, but without the journal nothing is watched</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>监听服务正在停止</source>
        <translation>the listener is stopping</translation>
    </message>
    <message>
        <location line="+47"/>
        <source>miravelctl：%1 行未能输出</source>
        <translation>miravelctl: %1 lines were not printed</translation>
    </message>
    <message>
        <location filename="../cli/LinePrinter.cpp" line="+141"/>
        <source>miravelctl：%1 行未输出：输出跟不上（事件日志保留了每个事件）</source>
        <translation>miravelctl: %1 lines not printed: the output is not keeping up (the journal keeps every event)</translation>
    </message>
</context>
<context>
    <name>ConsoleHistory</name>
    <message>
        <location filename="../console/shell/ConsoleHistory.cpp" line="+28"/>
        <source>操作历史无法写入（操作照常进行）：%1</source>
        <translation>The operation history cannot be written (operations go on as usual): %1</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>操作历史…</source>
        <translation>Operation history…</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>生成调试报告…</source>
        <translation>Site report…</translation>
    </message>
</context>
<context>
    <name>ConsoleShell</name>
    <message>
        <location filename="../console/shell/ConsoleShell.cpp" line="+108"/>
        <source>设备</source>
        <translation>Devices</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>人员</source>
        <translation>Persons</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>工具</source>
        <translation>Tools</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>事件记录…</source>
        <translation>Events…</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>无法保存语言设置：设置文件 %1 不可写。</source>
        <translation>Cannot save the language: the settings file %1 is not writable.</translation>
    </message>
    <message>
        <location line="-106"/>
        <source>语言设置已保存，下次启动 Miravel 时生效。</source>
        <translation>The language is saved; it applies the next time Miravel starts.</translation>
    </message>
</context>
<context>
    <name>CopyTexts</name>
    <message>
        <location filename="../roster/CopyFromTerminal.cpp" line="+53"/>
        <source>终端上没有此人（%1）</source>
        <translation>the terminal has no such person (%1)</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>人脸 %1（%2）无法下载：%3</source>
        <translation>face %1 (%2) cannot be downloaded: %3</translation>
    </message>
</context>
<context>
    <name>EventForwarder</name>
    <message>
        <location filename="../intake/EventForwarder.cpp" line="+67"/>
        <source>转发进度无法保存：%1</source>
        <translation>the cursor cannot be saved: %1</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>事件日志无法读取：%1</source>
        <translation>the journal cannot be read: %1</translation>
    </message>
    <message>
        <location filename="../intake/MqttSink.cpp" line="+111"/>
        <source>无法创建 MQTT 客户端</source>
        <translation>the MQTT client cannot be made</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>无法连接：%1</source>
        <translation>cannot connect: %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>代理服务器关闭了连接：%1</source>
        <translation>the broker closed the connection: %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>代理服务器未回应连接</source>
        <translation>the broker did not answer the connection</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>代理服务器拒绝了连接：%1</source>
        <translation>the broker refused the connection: %1</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>与代理服务器的连接中断：%1</source>
        <translation>the connection to the broker broke: %1</translation>
    </message>
    <message>
        <location line="+28"/>
        <location line="+40"/>
        <source>代理服务器未确认 %1 条消息</source>
        <translation>the broker did not acknowledge %1 messages</translation>
    </message>
    <message>
        <location line="-22"/>
        <source>无法发布：%1</source>
        <translation>cannot publish: %1</translation>
    </message>
    <message>
        <location filename="../intake/PostgresSink.cpp" line="+228"/>
        <source>PostgreSQL 在 %1 毫秒内没有回应（%2）</source>
        <translation>PostgreSQL did not answer within %1 ms (%2)</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>libpq 无法建立连接</source>
        <translation>libpq cannot make a connection</translation>
    </message>
    <message>
        <location filename="../intake/WebhookSink.cpp" line="+41"/>
        <source>密钥环中 %1 下没有签名密钥</source>
        <translation>no signing secret in the keyring under %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>curl 无法初始化</source>
        <translation>curl cannot be set up</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>webhook 回复了 HTTP %1</source>
        <translation>the webhook answered HTTP %1</translation>
    </message>
</context>
<context>
    <name>EventJournal</name>
    <message>
        <location filename="../intake/EventJournal.cpp" line="+31"/>
        <source>没有事件日志路径</source>
        <translation>no journal path</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>事件日志无法使用预写式日志（WAL）</source>
        <translation>the journal cannot use write-ahead logging</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>事件日志文件在打开期间消失了</source>
        <translation>the journal file went away while it was opened</translation>
    </message>
    <message>
        <location line="+223"/>
        <location filename="../intake/JournalReads.cpp" line="+84"/>
        <location line="+20"/>
        <location line="+75"/>
        <location filename="../intake/JournalRetention.cpp" line="+22"/>
        <location filename="../intake/ListenerConnection.cpp" line="-184"/>
        <source>事件日志未打开</source>
        <translation>the event journal is not open</translation>
    </message>
    <message>
        <location line="+38"/>
        <source>事件日志中没有该转发目标的进度</source>
        <translation>the journal has no cursor of that sink</translation>
    </message>
    <message>
        <location filename="../intake/JournalSchema.cpp" line="+142"/>
        <source>事件日志没有来源标识</source>
        <translation>the journal has no source id</translation>
    </message>
    <message>
        <location filename="../intake/JournalWriter.cpp" line="+192"/>
        <source>事件日志文件 %1 已被删除或替换，已在该位置重新打开</source>
        <translation>the event journal file %1 was removed or replaced; it is open again at that path</translation>
    </message>
    <message>
        <location line="+48"/>
        <source>事件日志 %1 已打开</source>
        <translation>the event journal %1 is open</translation>
    </message>
</context>
<context>
    <name>EventLogWindow</name>
    <message>
        <location filename="../console/events/EventLogWindow.cpp" line="+41"/>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>事件记录</source>
        <translation>Events</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>人员编号</source>
        <translation>ID</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>从</source>
        <translation>From</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>到</source>
        <translation>To</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>保存到事件日志</source>
        <translation>Keep in the event journal</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>导出 CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+26"/>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <location line="-24"/>
        <source>人员</source>
        <translation>Person</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>最后心跳</source>
        <translation>Last heartbeat</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>人员数</source>
        <translation>Persons</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>人脸数</source>
        <translation>Faces</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>时钟偏差</source>
        <translation>Clock offset</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>最后记录</source>
        <translation>Last record</translation>
    </message>
    <message>
        <location line="+201"/>
        <source>拒收原因：%1</source>
        <translation>Refused: %1</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>事件日志无法打开：%1</source>
        <translation>The event journal cannot be opened: %1</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>无法导出到 %1：%2</source>
        <translation>Cannot export to %1: %2</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>%1 条事件</source>
        <translation>Events: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>（本次运行；事件日志未开启）</source>
        <translation> (this run; the event journal is off)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>，正在读取事件日志…</source>
        <translation>, reading the event journal…</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>，读取事件日志失败：%1</source>
        <translation>, reading the event journal failed: %1</translation>
    </message>
    <message>
        <location line="-340"/>
        <source>设备名称、地址或序列号的一部分</source>
        <translation>Name, address or part of a serial</translation>
    </message>
</context>
<context>
    <name>EventTableModel</name>
    <message>
        <location filename="../console/events/EventTableModel.cpp" line="+26"/>
        <source>识别记录</source>
        <translation>Recognition</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>心跳</source>
        <translation>Heartbeat</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>注册回调</source>
        <translation>Photo registration</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>推送记录</source>
        <translation>Pushed record</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>已接收</source>
        <translation>Accepted</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>已拒收：%1</source>
        <translation>Refused: %1</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>接收时间</source>
        <translation>Received</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>人员</source>
        <translation>Person</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>终端时间</source>
        <translation>Terminal time</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>来源地址</source>
        <translation>From address</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>状态</source>
        <translation>State</translation>
    </message>
</context>
<context>
    <name>FleetDeviceDialog</name>
    <message>
        <location filename="../console/fleet/FleetDeviceDialog.cpp" line="+84"/>
        <source>设备名称不能是“all”，也不能含逗号，否则无法按名称选择它</source>
        <translation>A device name cannot be “all” or hold a comma, or it could not be selected by name</translation>
    </message>
    <message>
        <location line="-33"/>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <location line="-16"/>
        <source>读序列号后自动填写</source>
        <translation>read on first run</translation>
    </message>
    <message>
        <location line="-17"/>
        <source>编辑设备</source>
        <translation>Edit device</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>添加设备</source>
        <translation>Add device</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>用逗号分开</source>
        <translation>comma-separated</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>标签</source>
        <translation>Tags</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>请输入设备名称</source>
        <translation>Enter the device name</translation>
    </message>
</context>
<context>
    <name>FleetPasswordDialog</name>
    <message>
        <location filename="../console/fleet/FleetPasswordDialog.cpp" line="+14"/>
        <source>设置密码</source>
        <translation>Set password</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>在终端上修改密码（终端接受后保存到钥匙串）</source>
        <translation>Change it on the terminals (kept in the keyring once they accept it)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>只保存到钥匙串（终端已使用此密码）</source>
        <translation>Only store it in the keyring (the terminals already use it)</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>再次输入</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>请输入密码</source>
        <translation>Enter the password</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>两次输入的密码不一致</source>
        <translation>The two passwords differ</translation>
    </message>
</context>
<context>
    <name>FleetRunDialog</name>
    <message>
        <location filename="../console/fleet/FleetRunDialog.cpp" line="+44"/>
        <source>终端</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>步骤</source>
        <translation>Step</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>信息</source>
        <translation>Message</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>重试失败项</source>
        <translation>Retry failed</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>保存报告…</source>
        <translation>Save report…</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <location line="+66"/>
        <source>等待</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>运行中…</source>
        <translation>Running…</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>运行中</source>
        <translation>Running</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>重试中</source>
        <translation>Retrying</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+65"/>
        <source>成功</source>
        <translation>Succeeded</translation>
    </message>
    <message>
        <location line="-65"/>
        <location line="+66"/>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <location line="-65"/>
        <location line="+66"/>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <location line="-66"/>
        <source>已跳过</source>
        <translation>Skipped</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>未运行</source>
        <translation>Not run</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>重试中（第 %1 次）</source>
        <translation>Retrying (attempt %1)</translation>
    </message>
    <message>
        <location line="+60"/>
        <source>已跳过（之前已完成）</source>
        <translation>Skipped (done before)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1/%2 步</source>
        <translation>%1/%2 steps</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>校时前时钟偏差 %1 毫秒</source>
        <translation>Clock was %1 ms off before the sync</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>新密码已保存到钥匙串</source>
        <translation>New password stored in the keyring</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>终端已接受新密码，但钥匙串未能保存：%1</source>
        <translation>The terminal took the new password, but the keyring could not store it: %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>回调已验证（心跳于 %1）</source>
        <translation>callbacks verified (heartbeat at %1)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>已设置，但本机没有监听服务接收它：检查地址和端口，并开启监听服务</source>
        <translation>set, but no listener here receives it: check the address and port, and start the listener</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>已设置，但没有心跳经由它到达——请检查防火墙和地址</source>
        <translation>set, but no heartbeat arrived through it — check the firewall and the address</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>已取消：%1 成功，%2 未完成</source>
        <translation>Cancelled: %1 succeeded, %2 not finished</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>完成：%1 成功，%2 失败</source>
        <translation>Done: %1 succeeded, %2 failed</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>；回调：%1 台已验证，%2 台已设置但没有心跳到达</source>
        <translation>; callbacks: %1 verified, %2 set but no heartbeat arrived</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>报告 (*.csv *.jsonl)</source>
        <translation>Reports (*.csv *.jsonl)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>无法保存报告：%1</source>
        <translation>Cannot save the report: %1</translation>
    </message>
    <message>
        <location line="-44"/>
        <source>本次运行不再向它发送密码：终端在多次密码错误后会锁定账户</source>
        <translation>not sent again in this run: terminals lock an account after repeated wrong passwords</translation>
    </message>
    <message>
        <location line="-20"/>
        <source>序列号原为 %1，已改为 %2</source>
        <translation>the serial was %1; it is now %2</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>已记下序列号 %1</source>
        <translation>serial %1 noted</translation>
    </message>
</context>
<context>
    <name>FleetScanDialog</name>
    <message>
        <location filename="../console/fleet/FleetScanDialog.cpp" line="+123"/>
        <source>序列号在添加后读取</source>
        <translation>serial unknown until added</translation>
    </message>
    <message>
        <location line="-92"/>
        <source>扫描终端</source>
        <translation>Scan for terminals</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>例如 192.168.1.0/24（多个用空格分开）</source>
        <translation>e.g. 192.168.1.0/24 10.0.0.0/24</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>允许大于 /16 的范围</source>
        <translation>Allow ranges larger than /16</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+89"/>
        <source>开始扫描</source>
        <translation>Start scan</translation>
    </message>
    <message>
        <location line="-83"/>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>设备列表中</source>
        <translation>In device list</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>添加所选</source>
        <translation>Add selected</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>范围</source>
        <translation>Ranges</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>请输入要扫描的范围</source>
        <translation>Enter the ranges to scan</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>无法扫描：%1</source>
        <translation>Cannot scan: %1</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>停止扫描</source>
        <translation>Stop scan</translation>
    </message>
    <message>
        <location line="+47"/>
        <source>无法添加 %1：%2</source>
        <translation>Cannot add %1: %2</translation>
    </message>
</context>
<context>
    <name>FleetWindow</name>
    <message>
        <location filename="../console/fleet/FleetWindow.cpp" line="+438"/>
        <source>设备已修改，但：%1</source>
        <translation>The device was changed, but %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>人员名单仍以旧名称记录这台设备：%1</source>
        <translation>The roster still knows this device by its old name: %1</translation>
    </message>
    <message>
        <location line="-10"/>
        <source>无法修改设备：%1</source>
        <translation>Cannot change the device: %1</translation>
    </message>
    <message>
        <location line="-357"/>
        <source>编辑…</source>
        <translation>Edit…</translation>
    </message>
    <message>
        <location line="-12"/>
        <source>设备列表</source>
        <translation>Device list</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>扫描…</source>
        <translation>Scan…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>添加…</source>
        <translation>Add…</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>运行计划…</source>
        <translation>Run plan…</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+415"/>
        <source>应用控制台当前设置</source>
        <translation>Apply console settings</translation>
    </message>
    <message>
        <location line="-413"/>
        <source>把控制台设置存为计划…</source>
        <translation>Save settings as plan…</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+444"/>
        <source>同步时间</source>
        <translation>Sync time</translation>
    </message>
    <message>
        <location line="-443"/>
        <source>设置密码…</source>
        <translation>Set password…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>在控制台中打开</source>
        <translation>Open in console</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>本次密码（留空则用钥匙串中的密码）</source>
        <translation>Run password (empty: keyring)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>步骤失败后继续</source>
        <translation>Go on after a failed step</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>监视现场</source>
        <translation>Watch the site</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>由本窗口检查设备列表中的每台终端；不勾选时显示监听服务记录的状态</source>
        <translation>This window checks every terminal of the device list; unchecked, the states the listener service recorded are shown</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>标签</source>
        <translation>Tags</translation>
    </message>
    <message>
        <location line="+0"/>
        <location line="+147"/>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <location line="-147"/>
        <source>最后心跳</source>
        <translation>Last heartbeat</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>最后结果</source>
        <translation>Last result</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>监视状态</source>
        <translation>Watch state</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>状态起始</source>
        <translation>Since</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>无法打开设备列表：%1</source>
        <translation>Cannot open the device list: %1</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>设备列表…</source>
        <translation>Device list…</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>%1 台设备</source>
        <translation>Devices: %1</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>正常</source>
        <translation>ok</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>异常</source>
        <translation>degraded</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>无应答</source>
        <translation>down</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>无法读取事件日志：%1</source>
        <translation>Cannot read the event journal: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 台设备。%2</source>
        <translation>%1 devices. %2</translation>
    </message>
    <message>
        <location line="+89"/>
        <location line="+144"/>
        <source>设备列表是空的：请先扫描或添加设备</source>
        <translation>The device list is empty: scan or add devices first</translation>
    </message>
    <message>
        <location line="-92"/>
        <source>无法添加设备：%1</source>
        <translation>Cannot add the device: %1</translation>
    </message>
    <message>
        <location line="+52"/>
        <source>无法删除 %1：%2</source>
        <translation>Cannot delete %1: %2</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 已删除，但它的密码仍在钥匙串中：%2</source>
        <translation>%1 was deleted, but its password is still in the keyring: %2</translation>
    </message>
    <message>
        <location line="+10"/>
        <location line="+43"/>
        <source>计划 (*.json)</source>
        <translation>Plans (*.json)</translation>
    </message>
    <message>
        <location line="-37"/>
        <source>无法使用这个计划：%1</source>
        <translation>Cannot use this plan: %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>运行计划 %1</source>
        <translation>Run plan %1</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>无法保存计划：%1</source>
        <translation>Cannot save the plan: %1</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>修改密码</source>
        <translation>Change password</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>%1 的密码未能保存到钥匙串：%2</source>
        <translation>The password of %1 could not be stored in the keyring: %2</translation>
    </message>
    <message>
        <location line="-128"/>
        <location line="+140"/>
        <source>请先选择一台设备</source>
        <translation>Select a device first</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>无法读取 %1 的密码：%2</source>
        <translation>Cannot read the password of %1: %2</translation>
    </message>
</context>
<context>
    <name>HistoryRepeat</name>
    <message>
        <location filename="../history/HistoryRepeat.cpp" line="+28"/>
        <source>云平台测试页的请求只能在该页面上重新发送</source>
        <translation>Requests of the cloud test page can only be sent again from that page</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>未知的操作 %1</source>
        <translation>Unknown operation %1</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>%1：文件为空</source>
        <translation>%1: the file is empty</translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <location filename="../console/history/HistoryWindow.cpp" line="+40"/>
        <source>控制台</source>
        <translation>Console</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>命令行</source>
        <translation>Command line</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>批处理</source>
        <translation>Batch</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>计划</source>
        <translation>Plan</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>人员同步</source>
        <translation>Roster sync</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>云平台测试页</source>
        <translation>Cloud test page</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>现场监视</source>
        <translation>site watch</translation>
    </message>
    <message>
        <location line="+7"/>
        <location line="+35"/>
        <source>成功</source>
        <translation>Succeeded</translation>
    </message>
    <message>
        <location line="-32"/>
        <source>失败（无应答）</source>
        <translation>Failed (no reply)</translation>
    </message>
    <message>
        <location line="+0"/>
        <location line="+32"/>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <location line="-15"/>
        <source>操作历史</source>
        <translation>Operation history</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>从</source>
        <translation>From</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>到</source>
        <translation>To</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>查询</source>
        <translation>Search</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+15"/>
        <source>终端</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <location line="-13"/>
        <location line="+13"/>
        <source>操作</source>
        <translation>Operation</translation>
    </message>
    <message>
        <location line="-11"/>
        <location line="+11"/>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>来源</source>
        <translation>Source</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>耗时(ms)</source>
        <translation>Duration (ms)</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>重复…</source>
        <translation>Repeat…</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>导出CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <location line="+57"/>
        <source>正在查询…</source>
        <translation>Searching…</translation>
    </message>
    <message>
        <location line="+61"/>
        <source>%1 条记录</source>
        <translation>Entries: %1</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>无法读取操作历史：%1</source>
        <translation>Cannot read the operation history: %1</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>时间：%1
来源：%2
终端：%3 %4
操作：%5
结果：%6，耗时 %7 ms
参数：
</source>
        <translation>Time: %1
Source: %2
Terminal: %3 %4
Operation: %5
Result: %6, took %7 ms
Arguments:
</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>应答：
</source>
        <translation>Reply:
</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>正在发送 %1 到 %2…</source>
        <translation>Sending %1 to %2…</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>重复成功：%1</source>
        <translation>Repeat succeeded: %1</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>重复失败：%1</source>
        <translation>Repeat failed: %1</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <location line="+5"/>
        <location line="+10"/>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>已导出 %1 条记录到 %2</source>
        <translation>Entries exported to %2: %1</translation>
    </message>
    <message>
        <location line="-90"/>
        <source>……（已截断：全文 %1 字节，SHA-256 %2）</source>
        <translation>… (cut: %1 bytes in all, SHA-256 %2)</translation>
    </message>
    <message>
        <location line="-239"/>
        <source>重复</source>
        <translation>repeat</translation>
    </message>
    <message>
        <location line="-2"/>
        <source>从终端复制</source>
        <translation>copy from terminal</translation>
    </message>
    <message>
        <location line="+15"/>
        <location line="+33"/>
        <source>未找到</source>
        <translation>not found</translation>
    </message>
</context>
<context>
    <name>PersonPanel</name>
    <message>
        <location filename="../console/main/PersonPanel.ui" line="+14"/>
        <source>人员管理</source>
        <translation>Persons</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>人员ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>身份证/卡</source>
        <translation>ID/card</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>创建人员</source>
        <translation>Create</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>更新人员</source>
        <translation>Update</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>删除人员</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>查询人员</source>
        <translation>Query</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>查询人脸</source>
        <translation>Query faces</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>清空人脸</source>
        <translation>Clear faces</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>人脸照片</source>
        <translation>Face photos</translation>
    </message>
    <message>
        <location line="+38"/>
        <source>人脸ID</source>
        <translation>Face ID</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>选择照片</source>
        <translation>Pick photo</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>创建人脸</source>
        <translation>Create face</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备拍照</source>
        <translation>Take photo</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>更新人脸</source>
        <translation>Update face</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>删除人脸</source>
        <translation>Delete face</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>时间段权限设置</source>
        <translation>Pass times</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>时段一：</source>
        <translation>Time 1:</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>时段二：</source>
        <translation>Time 2:</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>时段三：</source>
        <translation>Time 3:</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>有效期权限设置</source>
        <translation>Validity</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>有效期至：</source>
        <translation>Valid until:</translation>
    </message>
    <message>
        <location line="+56"/>
        <source>设置有效期</source>
        <translation>Set validity</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>删除有效期</source>
        <translation>Delete validity</translation>
    </message>
    <message>
        <location filename="../console/main/PersonPanel.cpp" line="+21"/>
        <source>请加载人脸照片！</source>
        <translation>Please load a face photo!</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>人脸照片创建成功.</source>
        <translation>Face photo created.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>查询人脸的回复数据不是人脸列表（应为 JSON 数组），未列出人脸。</source>
        <translation>The face query reply is not a face list (a JSON array is expected); no faces listed.</translation>
    </message>
</context>
<context>
    <name>PhotoDownloads</name>
    <message>
        <location filename="../console/main/PhotoDownloads.cpp" line="+99"/>
        <source>%1 下载成功。</source>
        <translation>%1 downloaded.</translation>
    </message>
    <message>
        <location line="-18"/>
        <source>照片文件名 &quot;%1&quot; 不安全（%2），未下载。</source>
        <translation>The photo file name &quot;%1&quot; is not safe (%2); not downloaded.</translation>
    </message>
    <message>
        <location line="-37"/>
        <source>名称为空</source>
        <translation>the name is empty</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>含有路径分隔符</source>
        <translation>it holds a path separator</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>含有控制字符</source>
        <translation>it holds control characters</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>以点开头</source>
        <translation>it starts with a dot</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>不是普通文件名</source>
        <translation>it is not a plain file name</translation>
    </message>
</context>
<context>
    <name>PhotoMeasuresView</name>
    <message>
        <location filename="../console/roster/PhotoMeasuresView.cpp" line="+38"/>
        <source>选择一个人员以查看照片测量值</source>
        <translation>Select a person to see the photo&apos;s measures</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>结果：%1（规格 %2）</source>
        <translation>Result: %1 (profile %2)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>人脸：%1 张</source>
        <translation>Faces: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>人脸宽度：照片宽度的 %1 %（至少 %2 %）</source>
        <translation>Face width: %1 % of the photo&apos;s width (at least %2 %)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>两眼间距：%1 px（至少 %2 px）</source>
        <translation>Eye distance: %1 px (at least %2 px)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>两眼间距：约 %1 px，未找到眼睛（至少 %2 px）</source>
        <translation>Eye distance: about %1 px, eyes not found (at least %2 px)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>姿态：倾斜 %1°，偏转 %2°（至多 %3°）</source>
        <translation>Pose: tilt %1°, turn %2° (at most %3°)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>姿态：无法判断（未找到眼睛）</source>
        <translation>Pose: cannot be judged (eyes not found)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>清晰度：%1（至少 %2）</source>
        <translation>Sharpness: %1 (at least %2)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>亮度：%1（%2 至 %3），过暗或过亮 %4 %（至多 %5 %）</source>
        <translation>Brightness: %1 (%2 to %3), black or white %4 % (at most %5 %)</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>原因代码：%1</source>
        <translation>Reason codes: %1</translation>
    </message>
</context>
<context>
    <name>PictureBox</name>
    <message>
        <location filename="../console/widgets/PictureBox.cpp" line="+41"/>
        <source>图片 (*.jpg *.jpeg *.bmp)</source>
        <translation>Pictures (*.jpg *.jpeg *.bmp)</translation>
    </message>
</context>
<context>
    <name>RecordPanel</name>
    <message>
        <location filename="../console/main/RecordPanel.cpp" line="+26"/>
        <source>查询记录的回复数据不是记录列表（应为含 pageInfo 对象和 records 数组的 JSON 对象），未列出记录。</source>
        <translation>The record query reply is not a record list (a JSON object with a pageInfo object and a records array is expected); no records listed.</translation>
    </message>
    <message>
        <location line="+57"/>
        <source>记录管理</source>
        <translation>Records</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>人员ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>每页条数</source>
        <translation>Per page</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>页码</source>
        <translation>Page</translation>
    </message>
    <message>
        <location line="+4"/>
        <location line="+1"/>
        <source>开始时间</source>
        <translation>Start</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>结束时间</source>
        <translation>End</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>V2.9以前版本</source>
        <translation>Before V2.9</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>查询记录</source>
        <translation>Query records</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>查询卡识别记录</source>
        <translation>Card records</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>删除记录(时间段)</source>
        <translation>Delete range</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>      删除记录    （当前时间戳前）</source>
        <translation>Delete records before now</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>记录照片</source>
        <translation>Record photo</translation>
    </message>
</context>
<context>
    <name>RepeatDialog</name>
    <message>
        <location filename="../console/history/RepeatDialog.cpp" line="+25"/>
        <source>重复操作 %1</source>
        <translation>Repeat %1</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>云平台</source>
        <translation>Cloud platform</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>目标终端</source>
        <translation>Target terminal</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>终端密码</source>
        <translation>Terminal password</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>%1（历史中未保存，请重新输入）</source>
        <translation>%1 (not kept in the history, enter it again)</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>选择…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>图片 (*.jpg *.jpeg *.bmp)</source>
        <translation>Pictures (*.jpg *.jpeg *.bmp)</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>%1（图片，请重新选择）</source>
        <translation>%1 (picture, choose it again)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>请填写目标终端的地址。</source>
        <translation>Enter the target terminal&apos;s address.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>无法读取图片：%1</source>
        <translation>Cannot read the picture: %1</translation>
    </message>
    <message>
        <location line="-92"/>
        <location line="+10"/>
        <source>参数</source>
        <translation>Arguments</translation>
    </message>
    <message>
        <location line="-10"/>
        <source>将发送的值</source>
        <translation>Value to send</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>（下方输入的值）</source>
        <translation>(the value entered below)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>（下方选择的图片）</source>
        <translation>(the picture chosen below)</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>出厂密码（设备列表中没有这台终端）</source>
        <translation>Factory password (this terminal is not in the device list)</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>钥匙串中 %1 的密码</source>
        <translation>The keyring password of %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>出厂密码（钥匙串中没有 %1 的密码）</source>
        <translation>Factory password (no keyring password for %1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>出厂密码（无法读取钥匙串：%1）</source>
        <translation>Factory password (the keyring cannot be read: %1)</translation>
    </message>
</context>
<context>
    <name>ReportDialog</name>
    <message>
        <location filename="../console/history/ReportDialog.cpp" line="+23"/>
        <source>生成调试报告</source>
        <translation>Site report</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>现场名称</source>
        <translation>Site name</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>PDF 文档</source>
        <translation>PDF document</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>HTML 网页</source>
        <translation>HTML page</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>生成…</source>
        <translation>Generate…</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>正在读取终端列表…</source>
        <translation>Reading the terminals…</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>包含的终端</source>
        <translation>Terminals covered</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>设备清单和操作历史中都没有终端。</source>
        <translation>Neither the device list nor the operation history has a terminal.</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>请至少选择一台终端。</source>
        <translation>Select at least one terminal.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>PDF 文档 (*.pdf)</source>
        <translation>PDF documents (*.pdf)</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>HTML 网页 (*.html)</source>
        <translation>HTML pages (*.html)</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>正在生成报告…</source>
        <translation>Generating the report…</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>报告已保存到 %1</source>
        <translation>Report saved to %1</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>无法生成报告：%1</source>
        <translation>Cannot generate the report: %1</translation>
    </message>
    <message>
        <location line="-95"/>
        <source>安装人员</source>
        <translation>Installer</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>客户代表</source>
        <translation>Customer&apos;s representative</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>签字日期</source>
        <translation>Sign-off date</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>备注</source>
        <translation>Remarks</translation>
    </message>
</context>
<context>
    <name>ResultWords</name>
    <message>
        <location filename="../fleet/ResultWords.cpp" line="+12"/>
        <source>终端拒绝了请求，未说明原因</source>
        <translation>The terminal refused without saying why</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>终端拒绝：%1</source>
        <translation>The terminal refused: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1：终端上没有（%2）</source>
        <translation>%1: not on the terminal (%2)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 被拒绝，终端未说明原因</source>
        <translation>%1 refused; the terminal gave no reason</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 被拒绝：%2</source>
        <translation>%1 refused: %2</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>成功</source>
        <translation>ok</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>已取消</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>已跳过</source>
        <translation>skipped</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>%1 %2/%3</source>
        <translation>%1 %2/%3</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>%1 %2：%3</source>
        <translation>%1 %2: %3</translation>
    </message>
</context>
<context>
    <name>RosterCopyDialog</name>
    <message>
        <location filename="../console/roster/RosterCopyDialog.cpp" line="+24"/>
        <source>从终端复制人员</source>
        <translation>Copy persons from a terminal</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>人员ID，用逗号分隔；留空则为名单中的全部人员</source>
        <translation>Person IDs separated by commas; empty: everyone in the roster</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>留空则使用钥匙环中保存的密码</source>
        <translation>Empty: the password in the keyring</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>终端：</source>
        <translation>Terminal:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>人员ID：</source>
        <translation>Person IDs:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>本次密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备列表为空：请先在“设备”→“设备列表…”中添加终端</source>
        <translation>The device list is empty: add terminals in &quot;Devices&quot; → &quot;Device list…&quot; first</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>请输入人员ID</source>
        <translation>Enter the person IDs</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>正在复制 %1 人…</source>
        <translation>Copying persons (%1)…</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>已复制 %1 人，失败 %2 人</source>
        <translation>Persons copied: %1, failed: %2</translation>
    </message>
    <message>
        <location line="-2"/>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>终端上没有：%1</source>
        <translation>not on the terminal: %1</translation>
    </message>
</context>
<context>
    <name>RosterImportDialog</name>
    <message>
        <location filename="../console/roster/RosterImportDialog.cpp" line="+21"/>
        <source>导入人员名单</source>
        <translation>Import roster</translation>
    </message>
    <message>
        <location line="+5"/>
        <location line="+1"/>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>导入通过的行</source>
        <translation>Import accepted rows</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>行</source>
        <translation>Line</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>人员ID</source>
        <translation>Person ID</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>CSV 文件：</source>
        <translation>CSV file:</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>照片文件夹：</source>
        <translation>Photo folder:</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>CSV 文件 (*.csv);;所有文件 (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>正在检查…</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>无法读取文件：%1</source>
        <translation>Cannot read the file: %1</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>共 %1 行：通过 %2 行，拒绝 %3 行</source>
        <translation>%1 rows: %2 accepted, %3 rejected</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>导入失败：%1</source>
        <translation>Import failed: %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>已导入 %1 人</source>
        <translation>Persons imported: %1</translation>
    </message>
    <message>
        <location line="-112"/>
        <source>原因代码</source>
        <translation>Reason codes</translation>
    </message>
</context>
<context>
    <name>RosterPersonDialog</name>
    <message>
        <location filename="../console/roster/RosterPersonDialog.cpp" line="+25"/>
        <source>新建人员</source>
        <translation>New person</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>编辑人员</source>
        <translation>Edit person</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>选择照片…</source>
        <translation>Choose photo…</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>人员ID</source>
        <translation>Person ID</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>身份证/卡</source>
        <translation>ID card / card</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>时段一：</source>
        <translation>Pass time 1:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>时段二：</source>
        <translation>Pass time 2:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>时段三：</source>
        <translation>Pass time 3:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>有效期至：</source>
        <translation>Valid until:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>人脸照片</source>
        <translation>Face photo</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>照片 (*.jpg *.jpeg *.png)</source>
        <translation>Photos (*.jpg *.jpeg *.png)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>无法读取 %1：%2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>正在检查…</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <location line="+54"/>
        <source>名单中已有人员ID %1</source>
        <translation>The roster already has person ID %1</translation>
    </message>
</context>
<context>
    <name>RosterSyncDialog</name>
    <message>
        <location filename="../console/roster/RosterSyncDialog.cpp" line="+53"/>
        <source>同步人员名单</source>
        <translation>Sync roster</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>留空则使用钥匙环中保存的密码</source>
        <translation>Empty: the password in the keyring</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>删除已从名单移除的人员</source>
        <translation>Delete persons removed from the roster</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>预演</source>
        <translation>Dry run</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>同步</source>
        <translation>Sync</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>重试失败</source>
        <translation>Retry failed</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="+7"/>
        <location line="+16"/>
        <source>终端</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <location line="-16"/>
        <source>人员ID</source>
        <translation>Person ID</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>变更</source>
        <translation>Change</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>人员信息</source>
        <translation>Person</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>人脸</source>
        <translation>Faces</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>时段</source>
        <translation>Pass times</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>有效期</source>
        <translation>Validity</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>信息</source>
        <translation>Message</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>终端：</source>
        <translation>Terminals:</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>本次密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>并行数：</source>
        <translation>In parallel:</translation>
    </message>
    <message>
        <location line="+34"/>
        <source>无法打开设备列表：%1</source>
        <translation>Cannot open the device list: %1</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备列表为空：请先在“设备”→“设备列表…”中添加终端</source>
        <translation>The device list is empty: add terminals in &quot;Devices&quot; → &quot;Device list…&quot; first</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>请选择终端</source>
        <translation>Select terminals</translation>
    </message>
    <message>
        <location line="+58"/>
        <source>正在比较…</source>
        <translation>Comparing…</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>正在同步…</source>
        <translation>Syncing…</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>成功</source>
        <translation>Succeeded</translation>
    </message>
    <message>
        <location line="-183"/>
        <location line="+183"/>
        <location line="+23"/>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location line="+111"/>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>预演完成：%1 人无法比较</source>
        <translation>Dry run done; persons not comparable: %1</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>预演完成</source>
        <translation>Dry run done</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>同步完成：%1 项失败</source>
        <translation>Sync done: %1 failed</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>同步完成：全部成功</source>
        <translation>Sync done: all succeeded</translation>
    </message>
    <message>
        <location line="-332"/>
        <source>保存报告…</source>
        <translation>Save report…</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>只显示变更</source>
        <translation>Changes only</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>新建</source>
        <translation>New</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>无变化</source>
        <translation>Unchanged</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>未尝试</source>
        <translation>Not attempted</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <location line="+240"/>
        <source>运行中</source>
        <translation>Running</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>报告 (*.csv)</source>
        <translation>Report (*.csv)</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>无法保存报告：%1</source>
        <translation>Cannot save the report: %1</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>%1 台终端失败</source>
        <translation>%1 terminal(s) failed</translation>
    </message>
</context>
<context>
    <name>RosterTexts</name>
    <message>
        <location filename="../console/roster/RosterTexts.cpp" line="+10"/>
        <source>人员ID为空</source>
        <translation>The person ID is empty</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>人员ID“%1”只能包含字母、数字、“-”、“_”和“.”</source>
        <translation>Person ID &quot;%1&quot; may only hold letters, digits, &quot;-&quot;, &quot;_&quot; and &quot;.&quot;</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>人员ID重复（第 %1 行已有）</source>
        <translation>Duplicate person ID (already on line %1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>行格式错误：%1</source>
        <translation>Malformed line: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>字段数不符（实际/应有 %1）</source>
        <translation>Wrong number of fields (found/expected %1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>缺少照片（查找了 %1）</source>
        <translation>Photo missing (looked for %1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片名“%1”不是普通文件名</source>
        <translation>Photo name &quot;%1&quot; is not a plain file name</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>时段“%1”无效（HH:MM:SS-HH:MM:SS，开始不晚于结束）</source>
        <translation>Pass time &quot;%1&quot; is invalid (HH:MM:SS-HH:MM:SS, start not after end)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>有效期“%1”无效（yyyy-MM-dd HH:mm:ss）</source>
        <translation>Validity &quot;%1&quot; is invalid (yyyy-MM-dd HH:mm:ss)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>姓名为空</source>
        <translation>The name is empty</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片无法读取：%1</source>
        <translation>The photo cannot be read: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片格式为 %1，不是 JPEG 或 PNG</source>
        <translation>The photo is %1, not JPEG or PNG</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片太小（%1）</source>
        <translation>The photo is too small (%1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片已缩小（%1）</source>
        <translation>The photo was scaled down (%1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片缩小后仍然太大（%1 KB）</source>
        <translation>The photo is still too large after scaling (%1 KB)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>未检测到人脸</source>
        <translation>No face found</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>检测到 %1 张人脸，应为一张</source>
        <translation>%1 faces found, one expected</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>人脸太小（%1，至少为照片宽度的六分之一）</source>
        <translation>The face is too small (%1, at least a sixth of the photo&apos;s width)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>无法加载人脸检测器 %1</source>
        <translation>Cannot load the face detector %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片无法保存：%1</source>
        <translation>The photo cannot be saved: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>人员ID“%1”在终端上表示全部人员</source>
        <translation>Person ID &quot;%1&quot; means every person on the terminal</translation>
    </message>
    <message>
        <location line="+46"/>
        <source>通过</source>
        <translation>Accepted</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>拒绝</source>
        <translation>Rejected</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>未检查</source>
        <translation>Not checked</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>新建</source>
        <translation>New</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>无变化</source>
        <translation>Unchanged</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>跳过</source>
        <translation>Skip</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>添加 %1</source>
        <translation>Add %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>替换 %1</source>
        <translation>Replace %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>删除 %1</source>
        <translation>Delete %1</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <location line="-95"/>
        <source>照片不完整或已损坏（%1）</source>
        <translation>The photo is truncated or corrupt (%1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>像素过多（%1）</source>
        <translation>Too many pixels (%1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>两眼间距太小（%1）</source>
        <translation>The eyes are too close together (%1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>头部偏转或倾斜过大（%1）</source>
        <translation>The head is turned or tilted too far (%1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>人脸模糊（清晰度 %1）</source>
        <translation>The face is blurred (sharpness %1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>人脸太暗（%1）</source>
        <translation>The face is too dark (%1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>人脸太亮（%1）</source>
        <translation>The face is too bright (%1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片已按方向信息转正（%1）</source>
        <translation>Photo turned upright by its orientation tag (%1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片已裁剪为头肩照（%1）</source>
        <translation>Photo cropped to head and shoulders (%1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片不是照片文件夹中的普通文件：%1</source>
        <translation>The photo is not a regular file in the photo folder: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片文件太大，未读取（%1 KB）</source>
        <translation>The photo file is too large to read (%1 KB)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>第 %1 行不是有效的 UTF-8</source>
        <translation>Line %1 is not valid UTF-8</translation>
    </message>
</context>
<context>
    <name>RosterWindow</name>
    <message>
        <location filename="../console/roster/RosterWindow.cpp" line="+38"/>
        <source>人员名单</source>
        <translation>Roster</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>照片</source>
        <translation>Photo</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>人员ID</source>
        <translation>Person ID</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>身份证/卡</source>
        <translation>ID card / card</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>时段</source>
        <translation>Pass times</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>有效期至</source>
        <translation>Valid until</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>照片检查</source>
        <translation>Photo check</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>导入…</source>
        <translation>Import…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>新建…</source>
        <translation>New…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>编辑…</source>
        <translation>Edit…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>检查照片</source>
        <translation>Check photos</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>导出…</source>
        <translation>Export…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>从终端复制…</source>
        <translation>Copy from terminal…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>同步…</source>
        <translation>Sync…</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>无法打开人员名单：%1</source>
        <translation>Cannot open the roster: %1</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>人员名单…</source>
        <translation>Roster…</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>共 %1 人</source>
        <translation>Persons: %1</translation>
    </message>
    <message>
        <location line="+70"/>
        <source>请先选择一个人员</source>
        <translation>Select a person first</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>请先选择人员</source>
        <translation>Select persons first</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>从名单中删除 %1 人？终端上的人员只在同步时勾选“删除已从名单移除的人员”后才删除。</source>
        <translation>Delete the selected persons (%1) from the roster? They leave the terminals only in a sync with &quot;Delete persons removed from the roster&quot; ticked.</translation>
    </message>
    <message>
        <location line="-57"/>
        <location line="+71"/>
        <source>正在检查照片…</source>
        <translation>Checking photos…</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>正在导出…</source>
        <translation>Exporting…</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>已导出 %1 人</source>
        <translation>Persons exported: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>导出失败：%1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message>
        <location line="-144"/>
        <source>原因代码：%1</source>
        <translation>Reason codes: %1</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>选择一个人员以查看照片测量值</source>
        <translation>Select a person to see the photo&apos;s measures</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>此人没有照片</source>
        <translation>This person has no photo</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>照片文件缺失</source>
        <translation>The photo file is missing</translation>
    </message>
</context>
<context>
    <name>RunPreviewDialog</name>
    <message>
        <location filename="../console/fleet/RunPreviewDialog.cpp" line="+20"/>
        <source>以下内容将发送到各终端，确认后才开始发送：</source>
        <translation>This is what each terminal will be sent; nothing goes out before you go on:</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>终端 / 步骤 / 参数</source>
        <translation>Terminal / step / argument</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>值</source>
        <translation>Value</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>继续发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>监听地址（设置 listener_host）</source>
        <translation>the listener&apos;s address (setting listener_host)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>输入框中的本机地址</source>
        <translation>this PC&apos;s address typed in the box</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>本机通往该终端的地址</source>
        <translation>this PC&apos;s address towards the terminal</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>回调主机</source>
        <translation>Callback host</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>未知：没有到该终端的路由</source>
        <translation>unknown: no route to this terminal</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>不会发送</source>
        <translation>Not sent</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>本机无人接收</source>
        <translation>Nothing here receives it</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>有 %1 个回调地址本机没有监听服务接收（红色标出）：终端发往那里的识别记录和心跳都会丢失。请先开启监听服务或改正地址；确要发送请按“仍然发送”。</source>
        <translation>%1 callback URL(s) reach no listener on this PC (marked red): the records and heartbeats the terminals post there are lost. Start the listener or correct the address first; to send them all the same, press &quot;Send anyway&quot;.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>仍然发送</source>
        <translation>Send anyway</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>%1 由本机的监听服务接收</source>
        <translation>%1 reaches this PC&apos;s listener</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1：这个主机不是本机的地址</source>
        <translation>%1: the host is not an address of this PC</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1：本机的监听服务只在 %2 上接收</source>
        <translation>%1: this PC&apos;s listener answers only on %2</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1：本机没有监听服务在这个端口上接收（先开启监听服务）</source>
        <translation>%1: no listener here answers on that port (start the listener first)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1：监听服务在 %2 上接收这个回调，不是这个路径</source>
        <translation>%1: the listener takes this callback on %2, not on that path</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>%1：不是带主机的 http 地址</source>
        <translation>%1: not an http URL with a host</translation>
    </message>
</context>
<context>
    <name>SessionEvents</name>
    <message>
        <location filename="../console/events/SessionEvents.cpp" line="+83"/>
        <source>监听服务已关闭——在线状态未知（请开启监听服务）</source>
        <translation>listener off — online state unknown (start it)</translation>
    </message>
</context>
<context>
    <name>SiteReport</name>
    <message>
        <location filename="../history/SiteReport.cpp" line="+153"/>
        <location line="+59"/>
        <source>调试报告</source>
        <translation>Site report</translation>
    </message>
    <message>
        <location line="-55"/>
        <source>现场：</source>
        <translation>Site:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>日期：</source>
        <translation>Date:</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>概览</source>
        <translation>Overview</translation>
    </message>
    <message>
        <location filename="../history/AcceptanceSection.cpp" line="+209"/>
        <location filename="../history/SiteReport.cpp" line="+2"/>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+0"/>
        <location filename="../history/SiteReport.cpp" line="-57"/>
        <location line="+57"/>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <location filename="../history/SiteReport.cpp" line="-114"/>
        <location line="+7"/>
        <location line="+27"/>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <location line="-18"/>
        <source>识别记录回调</source>
        <translation>Recognition record callback</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>心跳回调</source>
        <translation>Heartbeat callback</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>照片注册回调</source>
        <translation>Photo registration callback</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>地址：</source>
        <translation>Address:</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>序列号：</source>
        <translation>Serial number:</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>人员 / 人脸：</source>
        <translation>Persons / faces:</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>最后心跳：</source>
        <translation>Last heartbeat:</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>（在线）</source>
        <translation> (online)</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>（离线）</source>
        <translation> (offline)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>时钟偏差：</source>
        <translation>Clock offset:</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>最后应用的设置</source>
        <translation>Last applied settings</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>历史中没有成功的设置操作。</source>
        <translation>The history has no successful setting operation.</translation>
    </message>
    <message>
        <location line="+3"/>
        <location line="+28"/>
        <source>操作</source>
        <translation>Operation</translation>
    </message>
    <message>
        <location line="-28"/>
        <location line="+28"/>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <location line="-28"/>
        <source>参数</source>
        <translation>Arguments</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>回调设置与验证</source>
        <translation>Callbacks set and verified</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>回调</source>
        <translation>Callback</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>设置时间</source>
        <translation>Set at</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>最后收到</source>
        <translation>Last received</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>验证</source>
        <translation>Verified</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>未设置</source>
        <translation>Not set</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>已验证</source>
        <translation>Verified</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>未收到</source>
        <translation>Not received</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>最后一条识别记录：</source>
        <translation>Last recognition record:</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <location filename="../history/AcceptanceSection.cpp" line="+0"/>
        <location filename="../history/SiteReport.cpp" line="+37"/>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <location filename="../history/SiteReport.cpp" line="+1"/>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>最后心跳</source>
        <translation>Last heartbeat</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>时钟偏差</source>
        <translation>Clock offset</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>人员</source>
        <translation>Persons</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>人脸</source>
        <translation>Faces</translation>
    </message>
    <message>
        <location line="-44"/>
        <location line="+44"/>
        <source>未解决的失败</source>
        <translation>Unresolved failures</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>无心跳</source>
        <translation>No heartbeat</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>没有终端。</source>
        <translation>No terminals.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>附录：已同步的人员</source>
        <translation>Appendix: synced persons</translation>
    </message>
    <message>
        <location filename="../history/ReportHtml.cpp" line="+43"/>
        <location filename="../history/SiteReport.cpp" line="-69"/>
        <location line="+8"/>
        <location line="+65"/>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <location filename="../history/SiteReportBuilder.cpp" line="+111"/>
        <source>%1 %2（%3 张人脸）</source>
        <translation>%1 %2 (faces: %3)</translation>
    </message>
    <message>
        <location line="+49"/>
        <source>无法读取设备清单：%1</source>
        <translation>Cannot read the device list: %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>无法读取操作历史：%1</source>
        <translation>Cannot read the operation history: %1</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>%1 既不在设备清单中，也不在操作历史中</source>
        <translation>%1 is neither in the device list nor in the operation history</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>无法读取事件日志：%1</source>
        <translation>Cannot read the event journal: %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>无法读取人员名单：%1</source>
        <translation>Cannot read the roster: %1</translation>
    </message>
    <message>
        <location filename="../history/AcceptanceSection.cpp" line="-79"/>
        <source>未判断</source>
        <translation>not judged</translation>
    </message>
    <message>
        <location line="-17"/>
        <location line="+18"/>
        <source>通过</source>
        <translation>passed</translation>
    </message>
    <message>
        <location line="-16"/>
        <location line="+16"/>
        <source>未通过</source>
        <translation>failed</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>无法读取验收记录：%1</source>
        <translation>Cannot read the acceptance checks: %1</translation>
    </message>
    <message>
        <location filename="../history/ReportHtml.cpp" line="-6"/>
        <source>zh_CN</source>
        <translation>en_GB</translation>
    </message>
    <message>
        <location filename="../history/AcceptanceSection.cpp" line="+27"/>
        <source>验收检查</source>
        <translation>Acceptance</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>%1 / %2 台终端通过验收</source>
        <translation>%1 of %2 terminals accepted</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>%1 台终端尚未检查。</source>
        <translation>%1 terminal(s) not checked yet.</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>检查时间</source>
        <translation>Checked at</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>验收</source>
        <translation>Accepted</translation>
    </message>
    <message>
        <location line="-100"/>
        <location line="+110"/>
        <source>未检查</source>
        <translation>not checked</translation>
    </message>
    <message>
        <location line="-146"/>
        <source>检查之后又设置了回调（%1，%2）</source>
        <translation>callbacks set again after the check (%1, %2)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>检查之后又修改了密码（%1）</source>
        <translation>password changed after the check (%1)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>检查之后又修改了设置（%1，%2）</source>
        <translation>settings changed after the check (%1, %2)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>检查之后又同步或修改了终端上的人员（%1，%2）</source>
        <translation>persons synced or changed on the terminal after the check (%1, %2)</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>检查之后人员名单有了变化（导入或编辑）</source>
        <translation>the roster changed after the check (imported or edited)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>序列号已从 %1 变为 %2</source>
        <translation>the serial changed from %1 to %2</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>不到一分钟前</source>
        <translation>less than a minute ago</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 分钟前</source>
        <translation>%1 min ago</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 小时前</source>
        <translation>%1 h ago</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 天前</source>
        <translation>%1 days ago</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>未完成</source>
        <translation>incomplete</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>过期——请重新检查</source>
        <translation>stale — check again</translation>
    </message>
    <message>
        <location line="+82"/>
        <source>%1 台终端的检查已过期：检查之后又有变化，请重新检查。</source>
        <translation>The check of %1 terminal(s) is stale: something it judged changed since; check again.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>距今</source>
        <translation>Age</translation>
    </message>
    <message>
        <location line="+6"/>
        <location line="+50"/>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <location line="-37"/>
        <source>%1 的验收检查</source>
        <translation>Acceptance check of %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>检查时间：</source>
        <translation>Checked at:</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>检查时现场声明为无人员登记。</source>
        <translation>The site was declared as one without enrolment when checked.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>检查</source>
        <translation>Check</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>详情</source>
        <translation>Detail</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>交接签字</source>
        <translation>Handover sign-off</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>注意：下列终端没有通过验收，或检查已过期。签字前请重新检查，或在备注中写明原因。</source>
        <translation>Note: the terminals below have not passed acceptance, or their check is stale. Check them again before signing, or say why in the remarks.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>安装人员</source>
        <translation>Installer</translation>
    </message>
    <message>
        <location line="+0"/>
        <location line="+1"/>
        <source>签名</source>
        <translation>Signature</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>客户代表</source>
        <translation>Customer&apos;s representative</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>备注</source>
        <translation>Remarks</translation>
    </message>
</context>
<context>
    <name>SiteWatch</name>
    <message>
        <location filename="../history/SiteWatch.cpp" line="+150"/>
        <source>miravelctl：巡检：%1 已修复 %2</source>
        <translation>miravelctl: watch: %1 repaired %2</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>miravelctl：巡检：%1 自 %3 起 %2</source>
        <translation>miravelctl: watch: %1 %2 since %3</translation>
    </message>
    <message>
        <location line="+227"/>
        <source>巡检：设备清单无法打开：%1</source>
        <translation>watch: the device list cannot be opened: %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>巡检：设备清单无法读取：%1</source>
        <translation>watch: the device list cannot be read: %1</translation>
    </message>
    <message>
        <location line="+80"/>
        <source>巡检：%1 的序列号无法保存：%2</source>
        <translation>watch: the serial of %1 could not be stored: %2</translation>
    </message>
</context>
<context>
    <name>StepTexts</name>
    <message>
        <location filename="../console/widgets/StepTexts.cpp" line="+11"/>
        <source>。请保存正确的密码（设备列表 → 设置密码…），然后重试失败项</source>
        <translation>. Store the right password (Device list → Set password…), then Retry failed</translation>
    </message>
</context>
<context>
    <name>StoreSchema</name>
    <message>
        <location filename="../intake/JournalSchema.cpp" line="-19"/>
        <source>%1 不是 Miravel 的事件日志</source>
        <translation>%1 is not a Miravel event journal</translation>
    </message>
    <message>
        <location filename="../fleet/Inventory.cpp" line="+32"/>
        <source>%1 不是 Miravel 的设备清单</source>
        <translation>%1 is not a Miravel device list</translation>
    </message>
    <message>
        <location filename="../roster/RosterStore.cpp" line="+49"/>
        <source>%1 不是 Miravel 的人员名单</source>
        <translation>%1 is not a Miravel roster</translation>
    </message>
    <message>
        <location filename="../history/HistoryStore.cpp" line="+71"/>
        <source>%1 不是 Miravel 的操作历史</source>
        <translation>%1 is not a Miravel history</translation>
    </message>
    <message>
        <location filename="../base/StoreSchema.cpp" line="+92"/>
        <source>%1 由更新版本的 Miravel 写入（版本 %2，本程序只认识到版本 %3）</source>
        <translation>%1 was written by a newer Miravel (version %2; this one knows up to version %3)</translation>
    </message>
    <message>
        <location line="+92"/>
        <source>%1 是旧版本（版本 %2），需先以可写方式打开一次以升级</source>
        <translation>%1 is of an older version (%2): open it once with write access to bring it up to date</translation>
    </message>
    <message>
        <location filename="../history/AcceptanceStore.cpp" line="+47"/>
        <source>%1 不是 Miravel 的验收记录</source>
        <translation>%1 is not a Miravel acceptance store</translation>
    </message>
    <message>
        <location filename="../base/StoreSchema.cpp" line="-118"/>
        <source>%1 是文件夹，不是文件</source>
        <translation>%1 is a folder, not a file</translation>
    </message>
</context>
<context>
    <name>TFaceClient</name>
    <message>
        <location filename="../client/CloudExchange.cpp" line="+23"/>
        <source>您尚未设置人脸平台APP_ID，请到软件[系统管理]-[系统设置]中设定。</source>
        <translation>No application ID (APP_ID) of the face platform is set yet; enter it in the cloud page&apos;s AppID box or the cloud_app_id setting.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>鉴权失败： </source>
        <translation>Authentication failed: </translation>
    </message>
</context>
<context>
    <name>TcpLink</name>
    <message>
        <location filename="../intake/TcpLink.cpp" line="+113"/>
        <source>准备重连...</source>
        <translation>Reconnecting...</translation>
    </message>
</context>
<context>
    <name>TfrmFaceOpenDemo</name>
    <message>
        <location filename="../console/main/TfrmFaceOpenDemo.cpp" line="+448"/>
        <source>设备列表中 %1 的序列号原为 %2，已改为 %3</source>
        <translation>The device list had serial %2 for %1; it is now %3</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>序列号未能存入设备列表：%1</source>
        <translation>The serial could not be kept in the device list: %1</translation>
    </message>
    <message>
        <location filename="../console/main/TfrmFaceOpenDemo.ui" line="+14"/>
        <location line="+30"/>
        <source>局域网版人脸机调试工具</source>
        <translation>LAN Face Terminal Commissioning Tool</translation>
    </message>
    <message>
        <location line="-5"/>
        <source>Fenmar设备测试</source>
        <translation>Fenmar device tests</translation>
    </message>
    <message>
        <location line="+17"/>
        <location line="+12"/>
        <source>设备IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <location line="+3"/>
        <location line="+260"/>
        <source>color: rgb(255, 0, 0);</source>
        <translation>color: rgb(255, 0, 0);</translation>
    </message>
    <message>
        <location line="-234"/>
        <source>子网掩码</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>网关</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>DNS</source>
        <translation>DNS</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>DHCP</source>
        <translation>DHCP</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>DHCP 模式</source>
        <translation>DHCP</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>手动配置模式</source>
        <translation>Manual</translation>
    </message>
    <message>
        <location line="+14"/>
        <location filename="../console/main/TfrmFaceOpenDemo.cpp" line="-402"/>
        <source>创建连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设置IP</source>
        <translation>Set IP</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>重启设备</source>
        <translation>Restart</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>识别模式</source>
        <translation>ID modes</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设置时间</source>
        <translation>Set time</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>设备密码</source>
        <translation>Device password</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>原密码</source>
        <translation>Old</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>新密码</source>
        <translation>New</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>设置密码</source>
        <translation>Change</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>设备参数</source>
        <translation>Device parameters</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>设备名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>识别距离</source>
        <translation>Distance</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>0：无限制</source>
        <translation>0: No limit</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>1：0.5 米以内</source>
        <translation>1: Within 0.5 m</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>2：1 米以内</source>
        <translation>2: Within 1 m</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>3：1.5 米以内</source>
        <translation>3: Within 1.5 m</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>4：2 米以内</source>
        <translation>4: Within 2 m</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>5：3 米以内</source>
        <translation>5: Within 3 m</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>6：4 米以内</source>
        <translation>6: Within 4 m</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>识别分数</source>
        <translation>Score</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>识别间隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>开门延时</source>
        <translation>Door delay</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>多人脸检测</source>
        <translation>Multi-face</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>识别多人脸</source>
        <translation>All faces</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>识别最大人脸</source>
        <translation>Largest face</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>照片防伪</source>
        <translation>Anti-spoof</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>不带活体</source>
        <translation>No liveness</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>活体识别</source>
        <translation>Liveness</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>韦根输出</source>
        <translation>Wiegand</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>输出卡号(WG26)</source>
        <translation>Card no. (WG26)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>输出人员ID(WG26)</source>
        <translation>Person ID (WG26)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>输出卡号(WG34)</source>
        <translation>Card no. (WG34)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>输出人员ID(WG34)</source>
        <translation>Person ID (WG34)</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>语音模式</source>
        <translation>Voice</translation>
    </message>
    <message>
        <location line="+17"/>
        <location line="+364"/>
        <source>1：不需要语音播报</source>
        <translation>1: No voice</translation>
    </message>
    <message>
        <location line="-359"/>
        <source>2：播报名字</source>
        <translation>2: Say the name</translation>
    </message>
    <message>
        <location line="+5"/>
        <location line="+62"/>
        <location line="+77"/>
        <location line="+225"/>
        <source>100：自定义</source>
        <translation>100: Custom</translation>
    </message>
    <message>
        <location line="-350"/>
        <source>语音自定义</source>
        <translation>Voice text</translation>
    </message>
    <message>
        <location line="+26"/>
        <location line="+731"/>
        <source>显示模式</source>
        <translation>Display</translation>
    </message>
    <message>
        <location line="-714"/>
        <source>1：显示名字</source>
        <translation>1: Show the name</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>显示自定义</source>
        <translation>Disp. text</translation>
    </message>
    <message>
        <location line="+26"/>
        <location line="+377"/>
        <source>串口模式</source>
        <translation>Serial</translation>
    </message>
    <message>
        <location line="-360"/>
        <source>1：开门</source>
        <translation>1: Open door</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>2：不输出</source>
        <translation>2: No output</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>3：输出人员 id</source>
        <translation>3: Person ID</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>4：输出身份证/IC卡号</source>
        <translation>4: ID/IC card no.</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>串口自定义</source>
        <translation>Serial text</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>标语</source>
        <translation>Slogan</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>公司简介</source>
        <translation>Intro</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>陌生人开关</source>
        <translation>Strangers</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>不识别</source>
        <translation>Ignore</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>识别</source>
        <translation>Recognise</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>陌生人判断次数</source>
        <translation>Stranger tries</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>3</source>
        <translation>3</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>4</source>
        <translation>4</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>5</source>
        <translation>5</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>7</source>
        <translation>7</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>9</source>
        <translation>9</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>10</source>
        <translation>10</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>陌生人语音模式</source>
        <translation>Stranger voice</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>2：陌生人警报</source>
        <translation>2: Stranger alarm</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>陌生人语音自定义</source>
        <translation>Stranger text</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>设置参数</source>
        <translation>Apply</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>语音合成</source>
        <translation>Speech</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>开启</source>
        <translation>On</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>名字模式</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>门禁</source>
        <translation>Door control</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>输出用户ID</source>
        <translation>Output user ID</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>输出韦根信号</source>
        <translation>Output Wiegand</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>自动重启</source>
        <translation>Reboot</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>false</source>
        <translation>false</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>true</source>
        <translation>true</translation>
    </message>
    <message>
        <location line="+15"/>
        <location line="+48"/>
        <source>设置屏幕方向</source>
        <translation>Set orientation</translation>
    </message>
    <message>
        <location line="-36"/>
        <source>方向</source>
        <translation>Dir.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>横屏</source>
        <translation>Horiz.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>竖屏</source>
        <translation>Vert.</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>读取序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>序列号</source>
        <translation>S/N</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>读序列号</source>
        <translation>Read</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>远程开门</source>
        <translation>Open door</translation>
    </message>
    <message>
        <location line="+14"/>
        <location line="+51"/>
        <source>修改Logo</source>
        <translation>Set logo</translation>
    </message>
    <message>
        <location line="-13"/>
        <source>选择Logo图片</source>
        <translation>Choose logo</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>清除Logo</source>
        <translation>Clear logo</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>大屏显示模式及背景图配置</source>
        <translation>Large screen mode and background</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>传统模式</source>
        <translation>Classic</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>自定义模式</source>
        <translation>Custom</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>设置模式</source>
        <translation>Set mode</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>背景图(小于 1920×1080)</source>
        <translation>Background (below 1920×1080)</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>选择背景图</source>
        <translation>Pick picture</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设置背景图</source>
        <translation>Set picture</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>文字</source>
        <translation>Text</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>设置大屏文字展示信息</source>
        <translation>Set large
screen text</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>设置回调Url</source>
        <translation>Callback URLs</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>识别回调Url</source>
        <translation>Result URL</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>设置识别回调</source>
        <translation>Set result</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>设备心跳Url</source>
        <translation>Heartbeat</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>设备心跳回调</source>
        <translation>Set heartbeat</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>拍照注册Url</source>
        <translation>Photo reg.</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>设备注册回调</source>
        <translation>Set photo reg.</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>开启监听服务</source>
        <translation>Start listener</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>信息</source>
        <translation>Information</translation>
    </message>
    <message>
        <location filename="../console/main/TfrmFaceOpenDemo.cpp" line="+5"/>
        <source>销毁连接</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <location line="+416"/>
        <location line="+32"/>
        <source>请加载Logo图片！</source>
        <translation>Please load a logo picture!</translation>
    </message>
</context>
<context>
    <name>TfrmIdentifyModel</name>
    <message>
        <location filename="../console/main/TfrmIdentifyModel.ui" line="+14"/>
        <source>设备模式</source>
        <translation>Device mode</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>QFrame#pnlFace { background-color: white; }</source>
        <translation>QFrame#pnlFace { background-color: white; }</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>刷脸</source>
        <translation>Face</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>QFrame#pnlCard { background-color: white; }</source>
        <translation>QFrame#pnlCard { background-color: white; }</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>刷卡</source>
        <translation>Card</translation>
    </message>
    <message>
        <location line="+31"/>
        <location line="+124"/>
        <location line="+124"/>
        <source>background-color: silver;</source>
        <translation>background-color: silver;</translation>
    </message>
    <message>
        <location line="-235"/>
        <location line="+124"/>
        <location line="+124"/>
        <source>外设接口</source>
        <translation>Port</translation>
    </message>
    <message>
        <location line="-231"/>
        <location line="+124"/>
        <location line="+124"/>
        <source>TTL串口</source>
        <translation>TTL serial</translation>
    </message>
    <message>
        <location line="-243"/>
        <location line="+124"/>
        <location line="+124"/>
        <source>232串口</source>
        <translation>RS-232</translation>
    </message>
    <message>
        <location line="-234"/>
        <location line="+124"/>
        <location line="+129"/>
        <source>外设类型</source>
        <translation>Reader type</translation>
    </message>
    <message>
        <location line="-236"/>
        <location line="+124"/>
        <source>IC读卡器</source>
        <translation>IC card reader</translation>
    </message>
    <message>
        <location line="-109"/>
        <source>QFrame#pnlCardFace { background-color: white; }</source>
        <translation>QFrame#pnlCardFace { background-color: white; }</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>卡+人脸双重认证</source>
        <translation>Card + face</translation>
    </message>
    <message>
        <location line="+112"/>
        <source>QFrame#pnlIdcardFace { background-color: white; }</source>
        <translation>QFrame#pnlIdcardFace { background-color: white; }</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>人证对比</source>
        <translation>ID card + face</translation>
    </message>
    <message>
        <location line="+71"/>
        <source>USB口</source>
        <translation>USB</translation>
    </message>
    <message>
        <location line="+31"/>
        <source>新中新</source>
        <translation>Synjones</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>中控</source>
        <translation>ZKTeco</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>精伦</source>
        <translation>Jinglun</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>华视</source>
        <translation>Huashi</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>比对阈值</source>
        <translation>Match threshold</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>QPushButton#btnSetting { color: white; background-color: rgb(78, 140, 238); border: none; }
QPushButton#btnSetting:hover { background-color: rgb(21, 99, 227); }
QPushButton#btnSetting:disabled { background-color: rgb(160, 185, 230); }</source>
        <translation>QPushButton#btnSetting { color: white; background-color: rgb(78, 140, 238); border: none; }
QPushButton#btnSetting:hover { background-color: rgb(21, 99, 227); }
QPushButton#btnSetting:disabled { background-color: rgb(160, 185, 230); }</translation>
    </message>
</context>
</TS>
