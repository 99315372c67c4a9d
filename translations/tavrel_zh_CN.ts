<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AcknowledgeAlert</name>
    <message>
        <source>Acknowledge dose alert</source>
        <translation>确认剂量警报</translation>
    </message>
    <message>
        <source>Officer:</source>
        <translation>辐射防护负责人：</translation>
    </message>
    <message>
        <source>Note:</source>
        <translation>备注：</translation>
    </message>
    <message>
        <source>What was found and what was done</source>
        <translation>发现的情况及采取的措施</translation>
    </message>
</context>
<context>
    <name>AddDepart</name>
    <message>
        <source>Dept Name</source>
        <translation>部门名称</translation>
    </message>
    <message>
        <source>Dept manager</source>
        <translation>部门负责人</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Add Department</source>
        <translation>添加部门</translation>
    </message>
    <message>
        <source>Please enter the department name!</source>
        <translation>请输入部门名称！</translation>
    </message>
</context>
<context>
    <name>AddDevice</name>
    <message>
        <source>ID number：</source>
        <translation>身份证号：</translation>
    </message>
    <message>
        <source>Device ID：</source>
        <translation>设备号：</translation>
    </message>
    <message>
        <source>Worn since：</source>
        <translation>佩戴起始：</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Add Device</source>
        <translation>添加设备</translation>
    </message>
    <message>
        <source>Please select a person!</source>
        <translation>请选择人员！</translation>
    </message>
    <message>
        <source>The device has been added, please enter the modification interface!</source>
        <translation>该设备已登记，请在修改界面中更改！</translation>
    </message>
</context>
<context>
    <name>AddStaff</name>
    <message>
        <source>ID-Num</source>
        <translation>身份证号</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Sex</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>Man</source>
        <translation>男</translation>
    </message>
    <message>
        <source>Woman</source>
        <translation>女</translation>
    </message>
    <message>
        <source>Dept</source>
        <translation>部门</translation>
    </message>
    <message>
        <source>PhoneNum</source>
        <translation>电话</translation>
    </message>
    <message>
        <source>Addr</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类别</translation>
    </message>
    <message>
        <source>Professional</source>
        <translation>职业人员</translation>
    </message>
    <message>
        <source>UnProfessional</source>
        <translation>其他人员</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>照片</translation>
    </message>
    <message>
        <source>choose</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Please enter the ID number!</source>
        <translation>请输入身份证号！</translation>
    </message>
    <message>
        <source>Please enter the name!</source>
        <translation>请输入姓名！</translation>
    </message>
    <message>
        <source>Add Staff</source>
        <translation>添加人员</translation>
    </message>
    <message>
        <source>Open Image</source>
        <translation>打开图片</translation>
    </message>
    <message>
        <source>Image Files (*.png *.jpg *.bmp)</source>
        <translation>图片文件 (*.png *.jpg *.bmp)</translation>
    </message>
</context>
<context>
    <name>AlertMonitor</name>
    <message>
        <source>No open dose alerts</source>
        <translation>没有未确认的剂量警报</translation>
    </message>
    <message>
        <source>1 open dose alert</source>
        <translation>1 条未确认的剂量警报</translation>
    </message>
    <message>
        <source>%1 open dose alerts</source>
        <translation>%1 条未确认的剂量警报</translation>
    </message>
    <message>
        <source>%1 %2: %3 μSv (level %4 μSv)</source>
        <translation>%1 %2：%3 μSv（水平 %4 μSv）</translation>
    </message>
</context>
<context>
    <name>ArchiveExportDialog</name>
    <message>
        <source>Export archive into folder</source>
        <translation>将档案导出到文件夹</translation>
    </message>
    <message>
        <source>Reading the record...</source>
        <translation>正在读取记录……</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Export archive</source>
        <translation>导出档案</translation>
    </message>
    <message>
        <source>Writing %1...</source>
        <translation>正在写入 %1……</translation>
    </message>
    <message>
        <source>The archive was written to
%1</source>
        <translation>档案已写入
%1</translation>
    </message>
    <message>
        <source>The archive could not be written: %1.

Nothing was left in %2.</source>
        <translation>无法写入档案：%1。

%2 中未留下任何文件。</translation>
    </message>
</context>
<context>
    <name>AuditTrailDialog</name>
    <message>
        <source>Audit trail</source>
        <translation>审计记录</translation>
    </message>
    <message>
        <source>Find:</source>
        <translation>查找：</translation>
    </message>
    <message>
        <source>text in the action, subject or detail</source>
        <translation>操作、对象或详情中的文字</translation>
    </message>
    <message>
        <source>From</source>
        <translation>从</translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <translation>yyyy-MM-dd</translation>
    </message>
    <message>
        <source>to</source>
        <translation>至</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>对象</translation>
    </message>
    <message>
        <source>Before and after</source>
        <translation>修改前后</translation>
    </message>
    <message>
        <source>The audit trail could not be read.</source>
        <translation>无法读取审计记录。</translation>
    </message>
    <message>
        <source>No entry matches.</source>
        <translation>没有匹配的条目。</translation>
    </message>
    <message>
        <source>The audit trail is empty.</source>
        <translation>审计记录为空。</translation>
    </message>
    <message>
        <source>1 entry matches.</source>
        <translation>1 条匹配。</translation>
    </message>
    <message>
        <source>1 entry.</source>
        <translation>共 1 条。</translation>
    </message>
    <message>
        <source>%1 entries match.</source>
        <translation>%1 条匹配。</translation>
    </message>
    <message>
        <source>%1 entries.</source>
        <translation>共 %1 条。</translation>
    </message>
    <message>
        <source>The audit trail could not be read: %1</source>
        <translation>无法读取审计记录：%1</translation>
    </message>
</context>
<context>
    <name>BackupService</name>
    <message>
        <source>Backup failed: %1. No older copy was removed.</source>
        <translation>备份失败：%1。未删除任何旧副本。</translation>
    </message>
    <message>
        <source>Backup made: %1.</source>
        <translation>已备份：%1。</translation>
    </message>
    <message>
        <source>1 older copy removed.</source>
        <translation>已删除 1 个旧副本。</translation>
    </message>
    <message>
        <source>%1 older copies removed.</source>
        <translation>已删除 %1 个旧副本。</translation>
    </message>
    <message>
        <source>1 older copy could not be removed.</source>
        <translation>有 1 个旧副本无法删除。</translation>
    </message>
    <message>
        <source>%1 older copies could not be removed.</source>
        <translation>有 %1 个旧副本无法删除。</translation>
    </message>
    <message>
        <source>the readings of database.db cannot be read: %1</source>
        <translation>无法读取 database.db 中的读数：%1</translation>
    </message>
</context>
<context>
    <name>ComParaSettings</name>
    <message>
        <source>串口设置</source>
        <translation>串口设置</translation>
    </message>
    <message>
        <source>Idx</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>Com</source>
        <translation>串口</translation>
    </message>
    <message>
        <source>Remove port</source>
        <translation>删除串口</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>线路</translation>
    </message>
    <message>
        <source>38400 baud, 8 data bits, no parity, 1 stop bit</source>
        <translation>38400 波特，8 位数据位，无校验，1 位停止位</translation>
    </message>
    <message>
        <source>com setting</source>
        <translation>串口设置</translation>
    </message>
    <message>
        <source>Com selected!</source>
        <translation>该串口已被其他行使用！</translation>
    </message>
    <message>
        <source>Com is duplicated, parameters are not saved!</source>
        <translation>串口重复，参数未保存！</translation>
    </message>
    <message>
        <source>The Com is incorrect, do not save parameters!</source>
        <translation>串口不正确，参数未保存！</translation>
    </message>
</context>
<context>
    <name>DepartInfo</name>
    <message>
        <source>Dept</source>
        <translation>部门</translation>
    </message>
    <message>
        <source>Serch</source>
        <translation>查询</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Del</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Id</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>Dept-Manager</source>
        <translation>部门负责人</translation>
    </message>
    <message>
        <source>Delete Department</source>
        <translation>删除部门</translation>
    </message>
    <message>
        <source>1 person</source>
        <translation>1 人</translation>
    </message>
    <message>
        <source>%1 persons</source>
        <translation>%1 人</translation>
    </message>
    <message>
        <source>The department &quot;%1&quot; still has %2. Move them to another department or delete them before deleting the department.</source>
        <translation>部门“%1”还有 %2。请先将他们调到其他部门或删除，再删除该部门。</translation>
    </message>
    <message>
        <source>Delete the department &quot;%1&quot;?</source>
        <translation>删除部门“%1”？</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>%1 Please select a piece of data</source>
        <translation>%1请先选择一行数据。</translation>
    </message>
</context>
<context>
    <name>DepartmentRegister</name>
    <message>
        <source>The department &quot;%1&quot; is already registered.</source>
        <translation>部门“%1”已登记。</translation>
    </message>
</context>
<context>
    <name>DeviceInfo</name>
    <message>
        <source>DeviceId</source>
        <translation>设备号</translation>
    </message>
    <message>
        <source>Serch</source>
        <translation>查询</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Del</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Id</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>IdNumber</source>
        <translation>身份证号</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Delete Device</source>
        <translation>删除设备</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>%1 Please select a piece of data</source>
        <translation>%1请先选择一行数据。</translation>
    </message>
</context>
<context>
    <name>DoseAlertText</name>
    <message>
        <source>One hourly reading</source>
        <translation>单个小时读数</translation>
    </message>
    <message>
        <source>Calendar month</source>
        <translation>日历月</translation>
    </message>
    <message>
        <source>Calendar year</source>
        <translation>日历年</translation>
    </message>
    <message>
        <source>Five years</source>
        <translation>五年</translation>
    </message>
    <message>
        <source>Pregnancy</source>
        <translation>妊娠</translation>
    </message>
    <message>
        <source>declared %1</source>
        <translation>%1 申报</translation>
    </message>
    <message>
        <source>%1 at the last evaluation, %2 now</source>
        <translation>上次评估时为 %1，现在为 %2</translation>
    </message>
    <message>
        <source>%1 when acknowledged, %2 now</source>
        <translation>确认时为 %1，现在为 %2</translation>
    </message>
</context>
<context>
    <name>DoseAlertsDialog</name>
    <message>
        <source>Dose alerts</source>
        <translation>剂量警报</translation>
    </message>
    <message>
        <source>Person:</source>
        <translation>人员：</translation>
    </message>
    <message>
        <source>Show acknowledged alerts too</source>
        <translation>同时显示已确认的警报</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Person</source>
        <translation>人员</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Period</source>
        <translation>期间</translation>
    </message>
    <message>
        <source>Value (μSv)</source>
        <translation>剂量值 (μSv)</translation>
    </message>
    <message>
        <source>Level (μSv)</source>
        <translation>水平 (μSv)</translation>
    </message>
    <message>
        <source>Raised</source>
        <translation>发出时间</translation>
    </message>
    <message>
        <source>Acknowledged</source>
        <translation>确认时间</translation>
    </message>
    <message>
        <source>By</source>
        <translation>确认人</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>Enter the name of the officer who acknowledges the alert.</source>
        <translation>请输入确认该警报的辐射防护负责人姓名。</translation>
    </message>
    <message>
        <source>Enter a note of what was found and what was done.</source>
        <translation>请填写发现的情况及采取的措施。</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>%1
%2, %3: %4 μSv against the level of %5 μSv.
Raised %6.</source>
        <translation>%1
%2，%3：%4 μSv，水平为 %5 μSv。
发出于 %6。</translation>
    </message>
    <message>
        <source>Everybody</source>
        <translation>全部人员</translation>
    </message>
    <message>
        <source>The dose alerts could not be read: %1</source>
        <translation>无法读取剂量警报：%1</translation>
    </message>
    <message>
        <source>The dose alerts could not be read.

%1</source>
        <translation>无法读取剂量警报。

%1</translation>
    </message>
    <message>
        <source>No dose alerts.</source>
        <translation>没有剂量警报。</translation>
    </message>
    <message>
        <source>No open dose alerts.</source>
        <translation>没有未确认的剂量警报。</translation>
    </message>
    <message>
        <source>The alert was not acknowledged.

%1</source>
        <translation>警报未能确认。

%1</translation>
    </message>
    <message>
        <source>
The dose of its period is %1 μSv now.</source>
        <translation>
该时段的剂量现在为 %1 μSv。</translation>
    </message>
</context>
<context>
    <name>DoseLevelsDialog</name>
    <message>
        <source>Dose levels</source>
        <translation>剂量水平</translation>
    </message>
    <message>
        <source>An alert is raised when a person&apos;s own dose reaches a level.</source>
        <translation>当人员本人的剂量达到某一水平时发出警报。</translation>
    </message>
    <message>
        <source>The dose levels could not be read: %1</source>
        <translation>无法读取剂量水平：%1</translation>
    </message>
    <message>
        <source>The dose levels could not be saved: %1. The levels in use stay as they were.</source>
        <translation>无法保存剂量水平：%1。当前使用的水平保持不变。</translation>
    </message>
</context>
<context>
    <name>DosePrintout</name>
    <message>
        <source>Page %1 of %2</source>
        <translation>第 %1 页，共 %2 页</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>序号</translation>
    </message>
</context>
<context>
    <name>DoseReport</name>
    <message>
        <source>since %1</source>
        <translation>自 %1 起</translation>
    </message>
    <message>
        <source>from %1 until %2</source>
        <translation>自 %1 至 %2</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>第 %1 页，共 %2 页</translation>
    </message>
    <message>
        <source>No person is selected.</source>
        <translation>未选择人员。</translation>
    </message>
    <message>
        <source>The record could not be read: %1</source>
        <translation>无法读取记录：%1</translation>
    </message>
    <message>
        <source>No person with ID card %1 is registered.</source>
        <translation>没有登记身份证号为 %1 的人员。</translation>
    </message>
    <message>
        <source>Personal dose record of %1, ID card %2</source>
        <translation>%1 的个人剂量档案，身份证号 %2</translation>
    </message>
    <message>
        <source>Made %1</source>
        <translation>生成于 %1</translation>
    </message>
    <message>
        <source>Person</source>
        <translation>人员</translation>
    </message>
    <message>
        <source>Name: %1</source>
        <translation>姓名：%1</translation>
    </message>
    <message>
        <source>ID card: %1</source>
        <translation>身份证号：%1</translation>
    </message>
    <message>
        <source>Gender: %1</source>
        <translation>性别：%1</translation>
    </message>
    <message>
        <source>Staff type: %1</source>
        <translation>人员类别：%1</translation>
    </message>
    <message>
        <source>Professional (radiation worker)</source>
        <translation>职业人员（辐射工作人员）</translation>
    </message>
    <message>
        <source>Other staff</source>
        <translation>其他人员</translation>
    </message>
    <message>
        <source>Department: %1</source>
        <translation>部门：%1</translation>
    </message>
    <message>
        <source>Telephone: %1</source>
        <translation>电话：%1</translation>
    </message>
    <message>
        <source>Address: %1</source>
        <translation>地址：%1</translation>
    </message>
    <message>
        <source>Every dose is in μSv (microsievert). A person&apos;s dose is the sum of the hourly readings of the dosimeters they wore, taken while they wore them.</source>
        <translation>所有剂量单位均为 μSv（微希沃特）。人员的剂量是其佩戴期间所佩戴个人剂量计的小时读数之和。</translation>
    </message>
    <message>
        <source>Dosimeters worn</source>
        <translation>佩戴的个人剂量计</translation>
    </message>
    <message>
        <source>No dosimeter was worn.</source>
        <translation>未佩戴个人剂量计。</translation>
    </message>
    <message>
        <source>Dosimeter %1, %2</source>
        <translation>个人剂量计 %1，%2</translation>
    </message>
    <message>
        <source>Dose by calendar year</source>
        <translation>按日历年的剂量</translation>
    </message>
    <message>
        <source>No dose is recorded.</source>
        <translation>没有剂量记录。</translation>
    </message>
    <message>
        <source>Calendar year %1</source>
        <translation>%1 年</translation>
    </message>
    <message>
        <source>Five-year sums</source>
        <translation>五年累计</translation>
    </message>
    <message>
        <source>The dose of each run of five calendar years ending with a year shown above.</source>
        <translation>以上所列各年为末年的连续五个日历年的剂量。</translation>
    </message>
    <message>
        <source>Dose levels that apply</source>
        <translation>适用的剂量水平</translation>
    </message>
    <message>
        <source>The levels of professional staff (radiation workers):</source>
        <translation>职业人员（辐射工作人员）的水平：</translation>
    </message>
    <message>
        <source>The levels of staff who are not radiation workers:</source>
        <translation>非辐射工作人员的水平：</translation>
    </message>
    <message>
        <source>Five calendar years</source>
        <translation>五个日历年</translation>
    </message>
    <message>
        <source>Declared pregnancy from %1, not ended</source>
        <translation>自 %1 起申报妊娠，未结束</translation>
    </message>
    <message>
        <source>Declared pregnancy from %1 to %2</source>
        <translation>申报妊娠自 %1 至 %2</translation>
    </message>
    <message>
        <source>Dose since the declaration</source>
        <translation>申报以来的剂量</translation>
    </message>
    <message>
        <source>Dose alerts</source>
        <translation>剂量警报</translation>
    </message>
    <message>
        <source>No dose alert was raised.</source>
        <translation>未发出剂量警报。</translation>
    </message>
    <message>
        <source>%1 %2: %3 (level %4), raised %5</source>
        <translation>%1 %2：%3（水平 %4），发出于 %5</translation>
    </message>
    <message>
        <source>Open: not acknowledged yet.</source>
        <translation>未确认。</translation>
    </message>
    <message>
        <source>Acknowledged %1 by %2: %3</source>
        <translation>%1 由 %2 确认：%3</translation>
    </message>
    <message>
        <source>Print dose report</source>
        <translation>打印剂量报告</translation>
    </message>
    <message>
        <source>Personal dose record of ID card %1</source>
        <translation>身份证号 %1 的个人剂量记录</translation>
    </message>
    <message>
        <source>not known; the levels of other staff apply</source>
        <translation>未知；适用其他人员的限值</translation>
    </message>
    <message>
        <source>Last department: %1</source>
        <translation>最后所在科室：%1</translation>
    </message>
    <message>
        <source>Deleted from the staff register on %1; the dose history is kept.</source>
        <translation>已于 %1 从人员登记中删除；剂量历史已保留。</translation>
    </message>
    <message>
        <source>Deleted from the staff register; the dose history is kept.</source>
        <translation>已从人员登记中删除；剂量历史已保留。</translation>
    </message>
</context>
<context>
    <name>DoseReportRunner</name>
    <message>
        <source>Dose report</source>
        <translation>剂量报告</translation>
    </message>
    <message>
        <source>Select a person first.</source>
        <translation>请先选择人员。</translation>
    </message>
    <message>
        <source>Dose record of %1</source>
        <translation>%1 的剂量档案</translation>
    </message>
    <message>
        <source>The dose report could not be made on %1.</source>
        <translation>无法在 %1 上生成剂量报告。</translation>
    </message>
</context>
<context>
    <name>HelpGuide</name>
    <message>
        <source>Tavrel guide</source>
        <translation>Tavrel 使用指南</translation>
    </message>
    <message>
        <source>The guide could not be read.</source>
        <translation>无法读取使用指南。</translation>
    </message>
</context>
<context>
    <name>Infomation</name>
    <message>
        <source>Name：</source>
        <translation>姓名：</translation>
    </message>
    <message>
        <source>Serch</source>
        <translation>查询</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Del</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>%1 Please select a piece of data</source>
        <translation>%1请先选择一行数据。</translation>
    </message>
    <message>
        <source>Id</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>IdNumber</source>
        <translation>身份证号</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Sex</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>Dept</source>
        <translation>部门</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>电话</translation>
    </message>
    <message>
        <source>Addr</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>%1  Please select a piece of data</source>
        <translation>%1请先选择一行数据。</translation>
    </message>
    <message>
        <source>Delete Staff</source>
        <translation>删除人员</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>question</source>
        <translation>询问</translation>
    </message>
    <message>
        <source>Delete %1 (%2)?</source>
        <translation>删除 %1（%2）？</translation>
    </message>
    <message>
        <source>What should happen to the dose history of %1 (%2)?</source>
        <translation>如何处理 %1（%2）的剂量历史？</translation>
    </message>
    <message>
        <source>Keep the history: %1 leaves the staff register and their devices are freed. Their readings, wear periods, pregnancy declarations and dose alerts stay in the record, and they stay findable by name under &quot;Former staff&quot;, in the query and in the dose report.

Delete the history: %1 leaves the staff register, their devices are freed, and every reading taken while they wore a dosimeter is deleted, the day and month totals lowered by as much; their dose alerts and pregnancy declarations stay in the record. This cannot be undone.</source>
        <translation>保留历史：%1 从人员登记中移除，其设备被释放。其读数、佩戴时段、怀孕声明和剂量警报保留在记录中，仍可按姓名在“离职人员”、查询和剂量报告中找到。

删除历史：%1 从人员登记中移除，其设备被释放，其佩戴剂量计期间的所有读数被删除，日累计和月累计相应减少；其剂量警报和怀孕声明保留在记录中。此操作无法撤销。</translation>
    </message>
    <message>
        <source>Keep the history</source>
        <translation>保留历史</translation>
    </message>
    <message>
        <source>Delete the history</source>
        <translation>删除历史</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Tavrel</source>
        <translation>Tavrel 个人剂量管理</translation>
    </message>
    <message>
        <source>Department</source>
        <translation>部门</translation>
    </message>
    <message>
        <source>Day data</source>
        <translation>日数据</translation>
    </message>
    <message>
        <source>Month data</source>
        <translation>月数据</translation>
    </message>
    <message>
        <source>Year data</source>
        <translation>年数据</translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <translation>yyyy-MM-dd</translation>
    </message>
    <message>
        <source>yyyy-MM</source>
        <translation>yyyy-MM</translation>
    </message>
    <message>
        <source>yyyy</source>
        <translation>yyyy</translation>
    </message>
    <message>
        <source>Red(Unused)</source>
        <translation>红色（未使用）</translation>
    </message>
    <message>
        <source>Blue(Used)</source>
        <translation>蓝色（已使用）</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>姓名：</translation>
    </message>
    <message>
        <source>Sex:</source>
        <translation>性别：</translation>
    </message>
    <message>
        <source>Dept:</source>
        <translation>部门：</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>类别：</translation>
    </message>
    <message>
        <source>Dose:</source>
        <translation>剂量：</translation>
    </message>
    <message>
        <source>Year:</source>
        <translation>年：</translation>
    </message>
    <message>
        <source>5 years:</source>
        <translation>五年：</translation>
    </message>
    <message>
        <source>Norvane</source>
        <translation>Norvane</translation>
    </message>
    <message>
        <source>System-settings</source>
        <translation>系统设置</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Person-Info-Settings</source>
        <translation>人员信息设置</translation>
    </message>
    <message>
        <source>Serial settings</source>
        <translation>串口设置</translation>
    </message>
    <message>
        <source>数据管理</source>
        <translation>数据管理</translation>
    </message>
    <message>
        <source>健康管理</source>
        <translation>健康管理</translation>
    </message>
    <message>
        <source>Department-Info-Settings</source>
        <translation>部门信息设置</translation>
    </message>
    <message>
        <source>Device-Info-Settings</source>
        <translation>设备信息设置</translation>
    </message>
    <message>
        <source>Dose levels</source>
        <translation>剂量水平</translation>
    </message>
    <message>
        <source>Dose alerts</source>
        <translation>剂量警报</translation>
    </message>
    <message>
        <source>Restore from backup</source>
        <translation>从备份恢复</translation>
    </message>
    <message>
        <source>Dose report</source>
        <translation>剂量报告</translation>
    </message>
    <message>
        <source>Audit trail</source>
        <translation>审计记录</translation>
    </message>
    <message>
        <source>Export archive</source>
        <translation>导出档案</translation>
    </message>
    <message>
        <source>Database Serch</source>
        <translation>数据查询</translation>
    </message>
    <message>
        <source>Search the stored doses, print them or export them to Excel</source>
        <translation>查询已存储的剂量，打印或导出到 Excel</translation>
    </message>
    <message>
        <source>Synchronous device</source>
        <translation>同步设备</translation>
    </message>
    <message>
        <source>Read the dosimeter readers on the serial ports and store their readings</source>
        <translation>读取串口上的剂量计读出器并存储其读数</translation>
    </message>
    <message>
        <source>运行</source>
        <translation>运行</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Close Tavrel</source>
        <translation>关闭 Tavrel</translation>
    </message>
    <message>
        <source>About us</source>
        <translation>关于我们</translation>
    </message>
    <message>
        <source>List the dose alerts</source>
        <translation>列出剂量警报</translation>
    </message>
    <message>
        <source>Checking the record…</source>
        <translation>正在检查记录……</translation>
    </message>
    <message>
        <source>Backups of a server database are made and restored on the server</source>
        <translation>服务器数据库的备份在服务器上进行和恢复</translation>
    </message>
    <message>
        <source>Open dose alert</source>
        <translation>未确认的剂量警报</translation>
    </message>
    <message>
        <source>Checking the dose alerts…</source>
        <translation>正在检查剂量警报……</translation>
    </message>
    <message>
        <source>The check of the record finds a problem: Tavrel cannot use the database file %1: %2.</source>
        <translation>记录检查发现问题：Tavrel 无法使用数据库文件 %1：%2。</translation>
    </message>
    <message>
        <source>The backup folder holds no good copy of it. Close Tavrel, and have the file and the backups looked at before it is used again.</source>
        <translation>备份文件夹中没有它的完好副本。请关闭 Tavrel，并在再次使用前检查该文件和备份。</translation>
    </message>
    <message>
        <source>A good copy made on %1 is in %2 (%3 readings).

Restore the copy: Tavrel closes, then the copy takes the place of database.db and the damaged file is kept beside it.
Close: Tavrel closes and leaves the file as it is.</source>
        <translation>%2 中有一个于 %1 制作的完好副本（%3 条读数）。

恢复副本：Tavrel 关闭，然后该副本替换 database.db，损坏的文件保留在其旁边。
关闭：Tavrel 关闭，文件保持原样。</translation>
    </message>
    <message>
        <source>Restore the copy</source>
        <translation>恢复副本</translation>
    </message>
    <message>
        <source>Professional</source>
        <translation>职业人员</translation>
    </message>
    <message>
        <source>UnProfessional</source>
        <translation>其他人员</translation>
    </message>
    <message>
        <source>%1:</source>
        <translation>%1：</translation>
    </message>
    <message>
        <source>%1–%2:</source>
        <translation>%1–%2：</translation>
    </message>
    <message>
        <source>The dose of %1 could not be read: %2</source>
        <translation>无法读取 %1 的剂量：%2</translation>
    </message>
    <message>
        <source>%1 (ID card %2)</source>
        <translation>%1（身份证号 %2）</translation>
    </message>
    <message>
        <source>ID card %1</source>
        <translation>身份证号 %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>The synchronisation raised a dose alert:</source>
        <translation>本次同步发出了一条剂量警报：</translation>
    </message>
    <message>
        <source>The synchronisation raised %1 dose alerts:</source>
        <translation>本次同步发出了 %1 条剂量警报：</translation>
    </message>
    <message>
        <source>Open dose alert among its staff</source>
        <translation>其人员中有未确认的剂量警报</translation>
    </message>
    <message>
        <source>Pregnancy:</source>
        <translation>怀孕：</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Back up now</source>
        <translation>立即备份</translation>
    </message>
    <message>
        <source>Tavrel guide</source>
        <translation>Tavrel 使用指南</translation>
    </message>
    <message>
        <source>The officer&apos;s daily tasks, step by step</source>
        <translation>防护人员的日常工作，逐步说明</translation>
    </message>
    <message>
        <source>The former staff could not be read: %1</source>
        <translation>无法读取离职人员：%1</translation>
    </message>
    <message>
        <source>Former staff</source>
        <translation>离职人员</translation>
    </message>
    <message>
        <source>Deleted from the staff register, their dose history kept</source>
        <translation>已从人员登记中删除，剂量历史已保留</translation>
    </message>
    <message>
        <source>Deleted on %1</source>
        <translation>删除于 %1</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>已删除</translation>
    </message>
    <message>
        <source>measured %1 of %2μSv</source>
        <translation>测得 %1 / %2μSv</translation>
    </message>
    <message>
        <source>declared %1 to %2: measured %3 of %4μSv</source>
        <translation>声明期 %1 至 %2：测得 %3 / %4μSv</translation>
    </message>
    <message>
        <source>declared from %1: measured %2 of %3μSv</source>
        <translation>自 %1 声明：测得 %2 / %3μSv</translation>
    </message>
    <message>
        <source>Last 365 days, after a background of %1 μSv per reading</source>
        <translation>最近 365 天，已扣除每个读数 %1 μSv 的本底</translation>
    </message>
    <message>
        <source>%1 μSv measured in %2 readings of the last 365 days, less %3 μSv for each</source>
        <translation>最近 365 天的 %2 个读数共测得 %1 μSv，每个读数扣除 %3 μSv</translation>
    </message>
    <message>
        <source>Making a backup…</source>
        <translation>正在备份…</translation>
    </message>
    <message>
        <source>Recording a reader&apos;s Clear before Tavrel closes…</source>
        <translation>Tavrel 关闭前正在记录读卡器的清除…</translation>
    </message>
    <message>
        <source>device %1, cleared at %2</source>
        <translation>设备 %1，清除于 %2</translation>
    </message>
    <message>
        <source>The Clear of a reader was not recorded (%1): database.db could not be written. That reader&apos;s next readings are compared with those stored since its previous Clear, so a reading of the same hour and value as one stored before may be taken as already stored. See log.txt.</source>
        <translation>读卡器的清除未被记录（%1）：无法写入 database.db。该读卡器的下一批读数将与其上一次清除以来存储的读数比较，因此与以前存储的读数小时和数值相同的读数可能被当作已存储。请查看 log.txt。</translation>
    </message>
    <message>
        <source>Making a backup of the readings stored since the last one before Tavrel closes…</source>
        <translation>Tavrel 关闭前正在备份上次备份以来存储的读数…</translation>
    </message>
    <message>
        <source>The backup before closing failed: %1
The readings are in database.db; the newest copy lacks some of them.</source>
        <translation>关闭前的备份失败：%1
读数在 database.db 中；最新的副本缺少其中一部分。</translation>
    </message>
</context>
<context>
    <name>ModDepart</name>
    <message>
        <source>Dept Name</source>
        <translation>部门名称</translation>
    </message>
    <message>
        <source>Dept Mannager</source>
        <translation>部门负责人</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Modify Department</source>
        <translation>修改部门</translation>
    </message>
    <message>
        <source>Please enter the department name!</source>
        <translation>请输入部门名称！</translation>
    </message>
</context>
<context>
    <name>ModDevice</name>
    <message>
        <source>ID Number：</source>
        <translation>身份证号：</translation>
    </message>
    <message>
        <source>Device ID：</source>
        <translation>设备号：</translation>
    </message>
    <message>
        <source>Worn until：</source>
        <translation>佩戴截止：</translation>
    </message>
    <message>
        <source>Worn since：</source>
        <translation>佩戴起始：</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Modify DeviceId</source>
        <translation>修改设备</translation>
    </message>
</context>
<context>
    <name>ModifyStaff</name>
    <message>
        <source>ID-Num</source>
        <translation>身份证号</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Sex</source>
        <translation>性别</translation>
    </message>
    <message>
        <source>Man</source>
        <translation>男</translation>
    </message>
    <message>
        <source>Woman</source>
        <translation>女</translation>
    </message>
    <message>
        <source>Dept</source>
        <translation>部门</translation>
    </message>
    <message>
        <source>PhoneNum</source>
        <translation>电话</translation>
    </message>
    <message>
        <source>Addr</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类别</translation>
    </message>
    <message>
        <source>Professional</source>
        <translation>职业人员</translation>
    </message>
    <message>
        <source>UnProfessional</source>
        <translation>其他人员</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>照片</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Declared pregnancy</source>
        <translation>已申报妊娠</translation>
    </message>
    <message>
        <source>From</source>
        <translation>从</translation>
    </message>
    <message>
        <source>To</source>
        <translation>至</translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <translation>yyyy-MM-dd</translation>
    </message>
    <message>
        <source>Declare</source>
        <translation>申报</translation>
    </message>
    <message>
        <source>End on</source>
        <translation>结束于</translation>
    </message>
    <message>
        <source>End</source>
        <translation>结束</translation>
    </message>
    <message>
        <source>Declared by mistake:</source>
        <translation>误申报：</translation>
    </message>
    <message>
        <source>Withdraw the declaration selected in the list</source>
        <translation>撤销列表中选中的申报</translation>
    </message>
    <message>
        <source>Withdraw</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Modify Staff</source>
        <translation>修改人员</translation>
    </message>
    <message>
        <source>Please enter the name!</source>
        <translation>请输入姓名！</translation>
    </message>
    <message>
        <source>Open Image</source>
        <translation>打开图片</translation>
    </message>
    <message>
        <source>Image Files (*.png *.jpg *.bmp)</source>
        <translation>图片文件 (*.png *.jpg *.bmp)</translation>
    </message>
    <message>
        <source>not ended</source>
        <translation>未结束</translation>
    </message>
    <message>
        <source>%1 (ID card %2) is registered as a man: no pregnancy can be declared.</source>
        <translation>%1（身份证号 %2）登记为男性，不能申报妊娠。</translation>
    </message>
    <message>
        <source>from %1, not ended</source>
        <translation>自 %1 起，未结束</translation>
    </message>
    <message>
        <source>from %1 to %2</source>
        <translation>自 %1 至 %2</translation>
    </message>
    <message>
        <source>Declare a pregnancy of %1 (ID card %2) %3?

Her dose from that day on is then held to the pregnancy level.</source>
        <translation>为 %1（身份证号 %2）申报妊娠，%3？

自该日起，她的剂量按妊娠水平管理。</translation>
    </message>
    <message>
        <source>Withdraw the pregnancy of %1 (ID card %2) declared %3, as declared by mistake?

The declaration leaves the record; the audit trail keeps it.</source>
        <translation>将 %1（身份证号 %2）于 %3 申报的妊娠作为误申报撤销？

该申报从记录中移除，审计记录中仍保留。</translation>
    </message>
</context>
<context>
    <name>RegistrySupport</name>
    <message>
        <source>The device number must be a whole number from 0 to 65535.</source>
        <translation>设备号必须是 0 到 65535 之间的整数。</translation>
    </message>
    <message>
        <source>Device number %1 is already worn by %2 (ID card %3).</source>
        <translation>设备号 %1 已由 %2（身份证号 %3）佩戴。</translation>
    </message>
    <message>
        <source>Device number %1 is already bound to ID card %2, which no person in the staff register has.</source>
        <translation>设备号 %1 已绑定到身份证号 %2，但人员登记中没有该身份证号的人员。</translation>
    </message>
    <message>
        <source>The database gave no reason.</source>
        <translation>数据库未给出原因。</translation>
    </message>
    <message>
        <source>The database file could not be opened.</source>
        <translation>无法打开数据库文件。</translation>
    </message>
    <message>
        <source>Could not %1.
Nothing was changed in the register.

The database reported: %2</source>
        <translation>无法%1。
登记未作任何更改。

数据库报告：%2</translation>
    </message>
    <message>
        <source>Beginning of the record</source>
        <translation>记录开始</translation>
    </message>
    <message>
        <source>1 wear period</source>
        <translation>1 个佩戴期</translation>
    </message>
    <message>
        <source>%1 wear periods</source>
        <translation>%1 个佩戴期</translation>
    </message>
    <message>
        <source>1 pregnancy declaration</source>
        <translation>1 次妊娠申报</translation>
    </message>
    <message>
        <source>%1 pregnancy declarations</source>
        <translation>%1 次妊娠申报</translation>
    </message>
    <message>
        <source>1 dose alert</source>
        <translation>1 条剂量警报</translation>
    </message>
    <message>
        <source>%1 dose alerts</source>
        <translation>%1 条剂量警报</translation>
    </message>
    <message>
        <source>ID card %1 holds the dose history (%2) of a person deleted from the staff register; the audit trail does not name them.</source>
        <translation>身份证号 %1 下保存着一名已从人员登记中删除的人员的剂量历史（%2）；审计记录中没有其姓名。</translation>
    </message>
    <message>
        <source>ID card %1 was held by %2, deleted on %3, whose dose history (%4) is kept under it.</source>
        <translation>身份证号 %1 原属于 %2（于 %3 删除），其剂量历史（%4）仍保存在该身份证号下。</translation>
    </message>
    <message>
        <source>Is this the same person returning?

Yes: the history continues under this entry.
No: the ID card is refused; enter the person&apos;s own card.</source>
        <translation>这是同一人员返回吗？

是：剂量历史在此条目下继续。
否：拒绝该身份证号；请输入该人员本人的身份证号。</translation>
    </message>
</context>
<context>
    <name>RestoreBackupDialog</name>
    <message>
        <source>Restore from backup</source>
        <translation>从备份恢复</translation>
    </message>
    <message>
        <source>Restore...</source>
        <translation>恢复……</translation>
    </message>
    <message>
        <source>Put the selected copy in place of database.db; Tavrel closes to do it</source>
        <translation>用选中的副本替换 database.db；为此 Tavrel 将关闭</translation>
    </message>
    <message>
        <source>Made</source>
        <translation>制作时间</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>检查</translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation>删除……</translation>
    </message>
    <message>
        <source>Delete the selected copy of another record or of an earlier version</source>
        <translation>删除选中的其他记录或早期版本的副本</translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>正在检查……</translation>
    </message>
    <message>
        <source>Copies of the dose record in %1, newest first. Each copy is checked as the list opens; only a verified copy can be restored.</source>
        <translation>%1 中的剂量记录副本，最新的在前。列表打开时会检查每个副本；只有经过验证的副本才能恢复。</translation>
    </message>
    <message>
        <source>There are no copies in %1.</source>
        <translation>%1 中没有副本。</translation>
    </message>
    <message>
        <source>Verified</source>
        <translation>已验证</translation>
    </message>
    <message>
        <source>Not verified</source>
        <translation>未验证</translation>
    </message>
    <message>
        <source>Another record</source>
        <translation>其他记录</translation>
    </message>
    <message>
        <source>Made by an earlier version</source>
        <translation>由早期版本制作</translation>
    </message>
    <message>
        <source>The copy made on %1 cannot be restored: %2.</source>
        <translation>于 %1 制作的副本无法恢复：%2。</translation>
    </message>
    <message>
        <source>The copy made on %1 is a copy of another record, not of this one. It is kept until you delete it.</source>
        <translation>于 %1 制作的副本属于其他记录，而非本记录。在您删除之前它会被保留。</translation>
    </message>
    <message>
        <source>The copy made on %1 was made by an earlier version of Tavrel, or not by Tavrel. It is kept until you delete it.</source>
        <translation>于 %1 制作的副本由 Tavrel 的早期版本制作，或并非由 Tavrel 制作。在您删除之前它会被保留。</translation>
    </message>
    <message>
        <source>Restore the copy made on %1 (%2 readings)?

Tavrel closes, puts this copy in place of database.db and keeps the present database.db beside it under the name database-replaced-&lt;date&gt;-&lt;time&gt;.db. What was stored after %1 then stays only in that file.

Start Tavrel again afterwards.</source>
        <translation>恢复于 %1 制作的副本（%2 条读数）？

Tavrel 将关闭，用该副本替换 database.db，并将当前的 database.db 以 database-replaced-&lt;日期&gt;-&lt;时间&gt;.db 的名称保留在旁边。%1 之后存储的数据届时只保存在该文件中。

之后请重新启动 Tavrel。</translation>
    </message>
    <message>
        <source>Delete copy</source>
        <translation>删除副本</translation>
    </message>
    <message>
        <source>Delete the copy %1 made on %2? It cannot be brought back.</source>
        <translation>删除于 %2 制作的副本 %1？删除后无法恢复。</translation>
    </message>
    <message>
        <source>The copy cannot be deleted: %1.</source>
        <translation>无法删除该副本：%1。</translation>
    </message>
    <message>
        <source>The files a restore replaced follow them: restoring one undoes that restore.</source>
        <translation>其后列出的是恢复操作替换下来的文件：恢复其中一个即撤销该次恢复。</translation>
    </message>
    <message>
        <source>Replaced by a restore</source>
        <translation>被恢复操作替换</translation>
    </message>
    <message>
        <source>Undo the restore made on %1: put back the database.db it replaced, %2 (%3 readings)?

Tavrel closes, puts that file in place of database.db and keeps the present database.db beside it under the name database-replaced-&lt;date&gt;-&lt;time&gt;.db.

Start Tavrel again afterwards.</source>
        <translation>撤销 %1 进行的恢复：放回被其替换的 database.db，%2（%3 个读数）？

Tavrel 将关闭，用该文件替换 database.db，并把当前的 database.db 以 database-replaced-&lt;日期&gt;-&lt;时间&gt;.db 的名称保留在旁边。

之后请重新启动 Tavrel。</translation>
    </message>
</context>
<context>
    <name>SqlSelect</name>
    <message>
        <source>SqlData Query</source>
        <translation>数据查询</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>姓名</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Day-data</source>
        <translation>日数据</translation>
    </message>
    <message>
        <source>Mon-data</source>
        <translation>月数据</translation>
    </message>
    <message>
        <source>Year-data</source>
        <translation>年数据</translation>
    </message>
    <message>
        <source>Serch</source>
        <translation>查询</translation>
    </message>
    <message>
        <source>ID number</source>
        <translation>身份证号</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>yyyy/M/d HH:mm</source>
        <translation>yyyy/M/d HH:mm</translation>
    </message>
    <message>
        <source>End</source>
        <translation>结束</translation>
    </message>
    <message>
        <source>&lt;&lt;</source>
        <translation>&lt;&lt;</translation>
    </message>
    <message>
        <source>&gt;&gt;</source>
        <translation>&gt;&gt;</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Excel file</source>
        <translation>Excel 文件</translation>
    </message>
    <message>
        <source>Excel Files (*.xls)</source>
        <translation>Excel 文件 (*.xls)</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Choose Day-data, Mon-data or Year-data to search a period.</source>
        <translation>请选择日数据、月数据或年数据以查询某一期间。</translation>
    </message>
    <message>
        <source>The end of the period is before its start.</source>
        <translation>期间的结束早于开始。</translation>
    </message>
    <message>
        <source>Period: %1 to %2</source>
        <translation>期间：%1 至 %2</translation>
    </message>
    <message>
        <source>Period: all times</source>
        <translation>期间：全部时间</translation>
    </message>
    <message>
        <source>Name contains: %1</source>
        <translation>姓名包含：%1</translation>
    </message>
    <message>
        <source>ID card: %1</source>
        <translation>身份证号：%1</translation>
    </message>
    <message>
        <source>Doses in μSv</source>
        <translation>剂量单位：μSv</translation>
    </message>
    <message>
        <source>The database file could not be opened.</source>
        <translation>无法打开数据库文件。</translation>
    </message>
    <message>
        <source>Dept</source>
        <translation>部门</translation>
    </message>
    <message>
        <source>DeviceId</source>
        <translation>设备号</translation>
    </message>
    <message>
        <source>TotalDose</source>
        <translation>累计剂量</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>查询</translation>
    </message>
    <message>
        <source>The search could not be run.

%1</source>
        <translation>无法执行查询。

%1</translation>
    </message>
    <message>
        <source>No stored dose matches this search.</source>
        <translation>没有符合此查询的剂量记录。</translation>
    </message>
    <message>
        <source>The printout could not be made on %1.</source>
        <translation>无法在 %1 上打印。</translation>
    </message>
    <message>
        <source>No stored dose matches this search; nothing was exported.</source>
        <translation>没有符合此查询的剂量记录；未导出任何内容。</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>%1 pieces of data has been exported to Excel</source>
        <translation>已将 %1 条数据导出到 Excel</translation>
    </message>
    <message>
        <source>Exporting %1 rows to Excel...</source>
        <translation>正在将 %1 行导出到 Excel……</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The workbook was not saved.

%1</source>
        <translation>工作簿未保存。

%1</translation>
    </message>
    <message>
        <source>Cannot create a file in the folder of %1</source>
        <translation>无法在 %1 所在的文件夹中创建文件</translation>
    </message>
    <message>
        <source>The search could not be run: %1</source>
        <translation>无法执行查询：%1</translation>
    </message>
    <message>
        <source>Saving %1</source>
        <translation>正在保存 %1</translation>
    </message>
    <message>
        <source>Cannot replace %1; the exported rows are kept in %2</source>
        <translation>无法替换 %1；导出的行保存在 %2 中</translation>
    </message>
    <message>
        <source>%1 / Counting…</source>
        <translation>%1 / 正在计数……</translation>
    </message>
    <message>
        <source>The rows of the search could not be counted.

%1</source>
        <translation>无法统计查询结果的行数。

%1</translation>
    </message>
    <message>
        <source>Hourly readings</source>
        <translation>小时读数</translation>
    </message>
    <message>
        <source>Day totals</source>
        <translation>日累计</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Month totals</source>
        <translation>月累计</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>月份</translation>
    </message>
    <message>
        <source>Department</source>
        <translation>科室</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Dose (μSv)</source>
        <translation>剂量（μSv）</translation>
    </message>
    <message>
        <source>The sheet %1 could not be written.</source>
        <translation>无法写入工作表 %1。</translation>
    </message>
    <message>
        <source>The sheet %1 holds %2 of its %3 rows.</source>
        <translation>工作表 %1 只有其 %3 行中的 %2 行。</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>This copy closes.</source>
        <translation>本程序将关闭。</translation>
    </message>
    <message>
        <source>Another copy of Tavrel is already running in the folder %1.</source>
        <translation>文件夹 %1 中已有另一个 Tavrel 正在运行。</translation>
    </message>
    <message>
        <source>If that copy no longer runs, delete %1 and start Tavrel again. This copy closes.</source>
        <translation>如果那个程序已不在运行，请删除 %1 后重新启动 Tavrel。本程序将关闭。</translation>
    </message>
    <message>
        <source>Another copy of Tavrel (process %1 on the computer %2) is already running in the folder %3.</source>
        <translation>文件夹 %3 中已有另一个 Tavrel（计算机 %2 上的进程 %1）正在运行。</translation>
    </message>
    <message>
        <source>Another copy of Tavrel (process %1) is already running in the folder %2.</source>
        <translation>文件夹 %2 中已有另一个 Tavrel（进程 %1）正在运行。</translation>
    </message>
    <message>
        <source>Tavrel cannot create its lock file %1: the folder cannot be written.</source>
        <translation>Tavrel 无法创建锁文件 %1：该文件夹不可写。</translation>
    </message>
    <message>
        <source>Tavrel cannot create its lock file %1.</source>
        <translation>Tavrel 无法创建锁文件 %1。</translation>
    </message>
    <message>
        <source>A good copy made on %1 is in %2 (%3 readings).

Restore the copy: it takes the place of database.db, the failed file is kept beside it as %4, and Tavrel starts.
Close: Tavrel closes and leaves the file as it is.</source>
        <translation>%2 中有一个于 %1 制作的完好副本（%3 条读数）。

恢复副本：该副本替换 database.db，出错的文件以 %4 保留在旁边，然后 Tavrel 启动。
关闭：Tavrel 关闭，文件保持原样。</translation>
    </message>
    <message>
        <source>Restore the copy</source>
        <translation>恢复副本</translation>
    </message>
    <message>
        <source>Tavrel cannot restore the copy %1: %2.</source>
        <translation>Tavrel 无法恢复副本 %1：%2。</translation>
    </message>
    <message>
        <source>Tavrel closes and leaves the file as it is.</source>
        <translation>Tavrel 将关闭，文件保持原样。</translation>
    </message>
    <message>
        <source>%1 (cannot be read)</source>
        <translation>%1（无法读取）</translation>
    </message>
    <message>
        <source>%1 (%2 readings)</source>
        <translation>%1（%2 条读数）</translation>
    </message>
    <message>
        <source>The database file %1 is missing.</source>
        <translation>数据库文件 %1 不存在。</translation>
    </message>
    <message>
        <source>A good copy made on %1 is in %2 (%3 readings).</source>
        <translation>%2 中有一个于 %1 制作的完好副本（%3 条读数）。</translation>
    </message>
    <message>
        <source>Its latest reading is of %1.</source>
        <translation>其最新读数的时间为 %1。</translation>
    </message>
    <message>
        <source>Files of the record kept beside it by earlier restores:
%1</source>
        <translation>早先恢复时保留在旁边的记录文件：
%1</translation>
    </message>
    <message>
        <source>Restore the copy: it becomes database.db and Tavrel starts.
</source>
        <translation>恢复副本：该副本成为 database.db，然后 Tavrel 启动。
</translation>
    </message>
    <message>
        <source>Start empty: Tavrel starts a new, empty record; the copies stay where they are.
Close: Tavrel closes.</source>
        <translation>空白启动：Tavrel 以一个新的空记录启动；副本保持原位。
关闭：Tavrel 关闭。</translation>
    </message>
    <message>
        <source>Start empty</source>
        <translation>空白启动</translation>
    </message>
    <message>
        <source>Tavrel closes.</source>
        <translation>Tavrel 将关闭。</translation>
    </message>
    <message>
        <source>Tavrel cannot restore the copy %1: %2.

database.db is as it was.</source>
        <translation>Tavrel 无法恢复副本 %1：%2。

database.db 保持原样。</translation>
    </message>
    <message>
        <source>database.db is now the copy made on %1 (%2). The file it replaced is kept beside it as %3.

Start Tavrel again to work on the restored record.</source>
        <translation>database.db 现在是于 %1 制作的副本（%2）。被替换的文件以 %3 保留在旁边。

请重新启动 Tavrel 以使用恢复后的记录。</translation>
    </message>
    <message>
        <source>Tavrel cannot use %1: %2.</source>
        <translation>Tavrel 无法使用 %1：%2。</translation>
    </message>
    <message>
        <source>Tavrel closes without connecting to the server.</source>
        <translation>Tavrel 将关闭，不连接服务器。</translation>
    </message>
    <message>
        <source>Check that the server runs and that host and port in the [database] group of qtdmnl.ini name it. Tavrel closes.</source>
        <translation>请检查服务器是否在运行，以及 qtdmnl.ini 的 [database] 组中的 host 和 port 是否指向它。Tavrel 将关闭。</translation>
    </message>
    <message>
        <source>Check the user in the [database] group of qtdmnl.ini and the password for it in the password file %1. Tavrel closes.</source>
        <translation>请检查 qtdmnl.ini 的 [database] 组中的 user，以及密码文件 %1 中该用户的密码。Tavrel 将关闭。</translation>
    </message>
    <message>
        <source>Check the name in the [database] group of qtdmnl.ini, or ask the server&apos;s administrator to create the database. Tavrel closes.</source>
        <translation>请检查 qtdmnl.ini 的 [database] 组中的 name，或请服务器管理员创建该数据库。Tavrel 将关闭。</translation>
    </message>
    <message>
        <source>Ask the server&apos;s administrator to grant the role these rights. Tavrel closes.</source>
        <translation>请服务器管理员授予该角色这些权限。Tavrel 将关闭。</translation>
    </message>
    <message>
        <source>Tavrel cannot set up the tables of %1: %2.</source>
        <translation>Tavrel 无法建立 %1 的数据表：%2。</translation>
    </message>
    <message>
        <source>Ask the server&apos;s administrator to check the role&apos;s rights on the database. Tavrel closes.</source>
        <translation>请服务器管理员检查该角色对数据库的权限。Tavrel 将关闭。</translation>
    </message>
    <message>
        <source>Tavrel cannot use the database file %1: %2.</source>
        <translation>Tavrel 无法使用数据库文件 %1：%2。</translation>
    </message>
    <message>
        <source>The settings file %1 names no record Tavrel can use: %2.</source>
        <translation>设置文件 %1 未指定 Tavrel 可用的记录：%2。</translation>
    </message>
    <message>
        <source>Correct its [database] group and start Tavrel again. Tavrel closes.</source>
        <translation>请更正其 [database] 组后重新启动 Tavrel。Tavrel 将关闭。</translation>
    </message>
    <message>
        <source>The backup folder holds copies of %1 different records: make sure this is the record you want (Restore from backup lists the others apart).</source>
        <translation>备份文件夹中有 %1 个不同记录的副本：请确认这是您需要的记录（“从备份恢复”会分别列出其他记录）。</translation>
    </message>
</context>
<context>
    <name>SynDevdata</name>
    <message>
        <source>Information Sync</source>
        <translation>信息同步</translation>
    </message>
    <message>
        <source>Data is being synchronized。。。。。。</source>
        <translation>正在同步数据……</translation>
    </message>
    <message>
        <source>Com</source>
        <translation>串口</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>设备号</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>同步</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Synchronizing device, collecting data。。。。</source>
        <translation>正在同步设备，采集数据……</translation>
    </message>
    <message>
        <source>Sync data!</source>
        <translation>同步数据！</translation>
    </message>
    <message>
        <source>Clearing data。。。</source>
        <translation>正在清除数据……</translation>
    </message>
    <message>
        <source>Two readers answer as device %1, so neither reply was stored. Give one of them another number and synchronise again before clearing.</source>
        <translation>有两台读出器以设备号 %1 应答，因此两个应答都未存储。请先给其中一台另设一个设备号并重新同步，再清除。</translation>
    </message>
    <message>
        <source>The readings of device %1 on port %2 were not stored in this synchronisation, so its memory is not cleared. Synchronise again first.</source>
        <translation>串口 %2 上设备 %1 的读数在本次同步中未存储，因此不清除其存储器。请先重新同步。</translation>
    </message>
    <message>
        <source>Erase the %1 readings in the memory of device %2 on port %3?</source>
        <translation>清除串口 %3 上设备 %2 存储器中的 %1 条读数？</translation>
    </message>
    <message>
        <source>The reply of device %1 was not stored as sent: %2
Readings that were skipped are lost when the memory is cleared. Clear it anyway?</source>
        <translation>设备 %1 的应答未按原样存储：%2
清除存储器后，被跳过的读数将丢失。仍然清除？</translation>
    </message>
    <message>
        <source>Device %1 is already the number of the reader on port %2. Choose a number no other connected reader has.</source>
        <translation>设备号 %1 已是串口 %2 上读出器的编号。请选择其他已连接读出器都没有的编号。</translation>
    </message>
    <message>
        <source>Modifying device Id。。。</source>
        <translation>正在修改设备号……</translation>
    </message>
    <message>
        <source>Sync successful!</source>
        <translation>同步成功！</translation>
    </message>
    <message>
        <source>Sync failed!</source>
        <translation>同步失败！</translation>
    </message>
    <message>
        <source>Sync successful</source>
        <translation>同步成功</translation>
    </message>
    <message>
        <source>Serial port %1%2</source>
        <translation>串口 %1：%2</translation>
    </message>
    <message>
        <source>No device connected to the computer！</source>
        <translation>计算机未连接任何设备！</translation>
    </message>
    <message>
        <source>Serial port %1，Device %2%3</source>
        <translation>串口 %1，设备 %2：%3</translation>
    </message>
    <message>
        <source>Data cleared successfully!</source>
        <translation>数据清除成功！</translation>
    </message>
    <message>
        <source>Cleared successfully</source>
        <translation>清除成功</translation>
    </message>
    <message>
        <source>Data clearing failed!</source>
        <translation>数据清除失败！</translation>
    </message>
    <message>
        <source>Cleared failed</source>
        <translation>清除失败</translation>
    </message>
    <message>
        <source>successfully modified to%1!</source>
        <translation>已成功修改为 %1！</translation>
    </message>
    <message>
        <source>Modified successfully</source>
        <translation>修改成功</translation>
    </message>
    <message>
        <source>Modified failed!</source>
        <translation>修改失败！</translation>
    </message>
    <message>
        <source>Modified failed</source>
        <translation>修改失败</translation>
    </message>
    <message>
        <source>Choose a reader&apos;s row first, then Clear.</source>
        <translation>请先选择一台读出器所在的行，再点击清除。</translation>
    </message>
</context>
<context>
    <name>SyncText</name>
    <message>
        <source>%1 stored, %2 already present, %3 skipped</source>
        <translation>已存储 %1 条，已存在 %2 条，跳过 %3 条</translation>
    </message>
    <message>
        <source> (%1 with an invalid time, %2 with a time in the future)</source>
        <translation>（%1 条时间无效，%2 条时间在未来）</translation>
    </message>
    <message>
        <source>; the computer&apos;s clock may be wrong: the latest reading is dated %1</source>
        <translation>；计算机时钟可能有误：最新读数的时间为 %1</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>无应答</translation>
    </message>
    <message>
        <source>the reply stopped before its end</source>
        <translation>应答未完整结束</translation>
    </message>
    <message>
        <source>port lost</source>
        <translation>串口断开</translation>
    </message>
    <message>
        <source>two readers answer as device %1</source>
        <translation>两台读出器以设备号 %1 应答</translation>
    </message>
    <message>
        <source>unreadable reply, nothing stored</source>
        <translation>应答无法读取，未存储任何数据</translation>
    </message>
    <message>
        <source>database locked by another program</source>
        <translation>数据库被其他程序锁定</translation>
    </message>
    <message>
        <source>database kept locked too long by another write of this program</source>
        <translation>本程序的另一次写入锁定数据库时间过长</translation>
    </message>
    <message>
        <source>database full</source>
        <translation>数据库已满</translation>
    </message>
    <message>
        <source>database cannot be written</source>
        <translation>数据库不可写</translation>
    </message>
    <message>
        <source>database error</source>
        <translation>数据库错误</translation>
    </message>
    <message>
        <source>not sent</source>
        <translation>未发送</translation>
    </message>
    <message>
        <source>Sync failed!</source>
        <translation>同步失败！</translation>
    </message>
    <message>
        <source>Sync successful!</source>
        <translation>同步成功！</translation>
    </message>
    <message>
        <source>; %1 bytes after the end of the reply</source>
        <translation>；应答结束后还有 %1 个字节</translation>
    </message>
    <message>
        <source>ID card %1</source>
        <translation>身份证号 %1</translation>
    </message>
    <message>
        <source>%1 (ID card %2)</source>
        <translation>%1（身份证号 %2）</translation>
    </message>
    <message>
        <source>; device %1 was worn by nobody at those times</source>
        <translation>；这些时间内设备 %1 无人佩戴</translation>
    </message>
    <message>
        <source>; worn by %1</source>
        <translation>；佩戴人：%1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>; %1 while device %2 was worn by nobody</source>
        <translation>；其中 %1 条读数记录时设备 %2 无人佩戴</translation>
    </message>
    <message>
        <source>%1, %2 %3: %4 μSv</source>
        <translation>%1，%2 %3：%4 μSv</translation>
    </message>
    <message>
        <source>; 1 dose alert raised: %1</source>
        <translation>；发出 1 条剂量警报：%1</translation>
    </message>
    <message>
        <source>; %1 dose alerts raised: %2</source>
        <translation>；发出 %1 条剂量警报：%2</translation>
    </message>
    <message>
        <source>; the record of the Clear is pending (%1): it is written before the reader&apos;s next readings are stored, or when Tavrel closes</source>
        <translation>；清除的记录尚待写入（%1）：将在存储该读卡器的下一批读数之前或 Tavrel 关闭时写入</translation>
    </message>
</context>
<context>
    <name>WearRegister</name>
    <message>
        <source>The ID number has been added!</source>
        <translation>该身份证号已登记！</translation>
    </message>
    <message>
        <source>Please enter the ID number!</source>
        <translation>请输入身份证号！</translation>
    </message>
    <message>
        <source>ID card %1 already belongs to %2.</source>
        <translation>身份证号 %1 已属于 %2。</translation>
    </message>
</context>
<context>
    <name>myabout</name>
    <message>
        <source>About us</source>
        <translation>关于我们</translation>
    </message>
    <message>
        <source>Tavrel personal dose record</source>
        <translation>Tavrel 个人剂量档案</translation>
    </message>
    <message>
        <source>Version:  1.0.0</source>
        <translation>版本：1.0.0</translation>
    </message>
    <message>
        <source>Norvane technical support
For help with Tavrel, please contact
your Norvane service representative.</source>
        <translation>Norvane 技术支持
如需 Tavrel 方面的帮助，
请联系您的 Norvane 服务代表。</translation>
    </message>
</context>
<context>
    <name>mydisp_plot</name>
    <message>
        <source>Time[hh:mm]</source>
        <translation>时间 [hh:mm]</translation>
    </message>
    <message>
        <source>Dose(μSv)</source>
        <translation>剂量 (μSv)</translation>
    </message>
    <message>
        <source>Start from%1</source>
        <translation>起始：%1</translation>
    </message>
    <message>
        <source>Date[yyyy-MM-dd]</source>
        <translation>日期 [yyyy-MM-dd]</translation>
    </message>
    <message>
        <source>Month[yyyy-MM]</source>
        <translation>月份 [yyyy-MM]</translation>
    </message>
    <message>
        <source>Device %1</source>
        <translation>设备 %1</translation>
    </message>
</context>
</TS>
