<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AcknowledgeAlert</name>
    <message>
        <source>Acknowledge dose alert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Officer:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What was found and what was done</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AddDepart</name>
    <message>
        <source>Dept Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dept manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Department</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the department name!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AddDevice</name>
    <message>
        <source>ID number：</source>
        <translation>ID number:</translation>
    </message>
    <message>
        <source>Device ID：</source>
        <translation>Device ID:</translation>
    </message>
    <message>
        <source>Worn since：</source>
        <translation>Worn since:</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a person!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device has been added, please enter the modification interface!</source>
        <translation>This device is already registered; change it with Modify.</translation>
    </message>
</context>
<context>
    <name>AddStaff</name>
    <message>
        <source>ID-Num</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sex</source>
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
        <source>Dept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PhoneNum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Addr</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Professional</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UnProfessional</source>
        <translation>Other staff</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>choose</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the ID number!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the name!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Files (*.png *.jpg *.bmp)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AlertMonitor</name>
    <message>
        <source>No open dose alerts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 open dose alert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 open dose alerts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2: %3 μSv (level %4 μSv)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ArchiveExportDialog</name>
    <message>
        <source>Export archive into folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading the record...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export archive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The archive was written to
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The archive could not be written: %1.

Nothing was left in %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AuditTrailDialog</name>
    <message>
        <source>Audit trail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Find:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>text in the action, subject or detail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Action</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before and after</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audit trail could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No entry matches.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audit trail is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 entry matches.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 entry.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 entries match.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 entries.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audit trail could not be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BackupService</name>
    <message>
        <source>Backup failed: %1. No older copy was removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup made: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 older copy removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 older copies removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 older copy could not be removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 older copies could not be removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the readings of database.db cannot be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ComParaSettings</name>
    <message>
        <source>串口设置</source>
        <translation>Serial settings</translation>
    </message>
    <message>
        <source>Idx</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Com</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>38400 baud, 8 data bits, no parity, 1 stop bit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>com setting</source>
        <translation>Serial settings</translation>
    </message>
    <message>
        <source>Com selected!</source>
        <translation>This port is already used by another row.</translation>
    </message>
    <message>
        <source>Com is duplicated, parameters are not saved!</source>
        <translation>The port is already used by another row; the row was not stored.</translation>
    </message>
    <message>
        <source>The Com is incorrect, do not save parameters!</source>
        <translation>The port of this row is not valid; nothing was saved.</translation>
    </message>
</context>
<context>
    <name>DepartInfo</name>
    <message>
        <source>Dept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serch</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dept-Manager</source>
        <translation>Dept manager</translation>
    </message>
    <message>
        <source>Delete Department</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 person</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 persons</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The department &quot;%1&quot; still has %2. Move them to another department or delete them before deleting the department.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the department &quot;%1&quot;?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Please select a piece of data</source>
        <translation>%1Please select a row first.</translation>
    </message>
</context>
<context>
    <name>DepartmentRegister</name>
    <message>
        <source>The department &quot;%1&quot; is already registered.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeviceInfo</name>
    <message>
        <source>DeviceId</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serch</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IdNumber</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Please select a piece of data</source>
        <translation>%1Please select a row first.</translation>
    </message>
</context>
<context>
    <name>DoseAlertText</name>
    <message>
        <source>One hourly reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar year</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Five years</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pregnancy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>declared %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 at the last evaluation, %2 now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 when acknowledged, %2 now</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DoseAlertsDialog</name>
    <message>
        <source>Dose alerts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Person:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show acknowledged alerts too</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Person</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kind</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Period</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value (μSv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Level (μSv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Raised</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Acknowledged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>By</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the name of the officer who acknowledges the alert.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a note of what was found and what was done.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1
%2, %3: %4 μSv against the level of %5 μSv.
Raised %6.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Everybody</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dose alerts could not be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dose alerts could not be read.

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No dose alerts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No open dose alerts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The alert was not acknowledged.

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
The dose of its period is %1 μSv now.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DoseLevelsDialog</name>
    <message>
        <source>Dose levels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An alert is raised when a person&apos;s own dose reaches a level.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dose levels could not be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dose levels could not be saved: %1. The levels in use stay as they were.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DosePrintout</name>
    <message>
        <source>Page %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DoseReport</name>
    <message>
        <source>since %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>from %1 until %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No person is selected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The record could not be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No person with ID card %1 is registered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Personal dose record of %1, ID card %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Made %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Person</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID card: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gender: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Staff type: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Professional (radiation worker)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Department: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Telephone: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every dose is in μSv (microsievert). A person&apos;s dose is the sum of the hourly readings of the dosimeters they wore, taken while they wore them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dosimeters worn</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No dosimeter was worn.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dosimeter %1, %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dose by calendar year</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No dose is recorded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar year %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Five-year sums</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dose of each run of five calendar years ending with a year shown above.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dose levels that apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The levels of professional staff (radiation workers):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The levels of staff who are not radiation workers:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Five calendar years</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Declared pregnancy from %1, not ended</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Declared pregnancy from %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dose since the declaration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dose alerts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No dose alert was raised.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2: %3 (level %4), raised %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open: not acknowledged yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Acknowledged %1 by %2: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print dose report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Personal dose record of ID card %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not known; the levels of other staff apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last department: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted from the staff register on %1; the dose history is kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted from the staff register; the dose history is kept.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DoseReportRunner</name>
    <message>
        <source>Dose report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a person first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dose record of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dose report could not be made on %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HelpGuide</name>
    <message>
        <source>Tavrel guide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The guide could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Infomation</name>
    <message>
        <source>Name：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Serch</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Please select a piece of data</source>
        <translation>%1Please select a row first.</translation>
    </message>
    <message>
        <source>Id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IdNumber</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Addr</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1  Please select a piece of data</source>
        <translation>%1Please select a row first.</translation>
    </message>
    <message>
        <source>Delete Staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>question</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>Delete %1 (%2)?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What should happen to the dose history of %1 (%2)?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep the history: %1 leaves the staff register and their devices are freed. Their readings, wear periods, pregnancy declarations and dose alerts stay in the record, and they stay findable by name under &quot;Former staff&quot;, in the query and in the dose report.

Delete the history: %1 leaves the staff register, their devices are freed, and every reading taken while they wore a dosimeter is deleted, the day and month totals lowered by as much; their dose alerts and pregnancy declarations stay in the record. This cannot be undone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep the history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the history</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Tavrel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Department</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Day data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Month data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Year data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>yyyy-MM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>yyyy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Red(Unused)</source>
        <translation>Red (unused)</translation>
    </message>
    <message>
        <source>Blue(Used)</source>
        <translation>Blue (used)</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sex:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dept:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dose:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Year:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5 years:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Norvane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System-settings</source>
        <translation>System settings</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Person-Info-Settings</source>
        <translation>Person info</translation>
    </message>
    <message>
        <source>Serial settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据管理</source>
        <translation>Data management</translation>
    </message>
    <message>
        <source>健康管理</source>
        <translation>Health management</translation>
    </message>
    <message>
        <source>Department-Info-Settings</source>
        <translation>Department info</translation>
    </message>
    <message>
        <source>Device-Info-Settings</source>
        <translation>Device info</translation>
    </message>
    <message>
        <source>Dose levels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dose alerts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore from backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dose report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audit trail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export archive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Database Serch</source>
        <translation>Database search</translation>
    </message>
    <message>
        <source>Search the stored doses, print them or export them to Excel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synchronous device</source>
        <translation>Synchronise devices</translation>
    </message>
    <message>
        <source>Read the dosimeter readers on the serial ports and store their readings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>运行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close Tavrel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About us</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List the dose alerts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking the record…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backups of a server database are made and restored on the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open dose alert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking the dose alerts…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The check of the record finds a problem: Tavrel cannot use the database file %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup folder holds no good copy of it. Close Tavrel, and have the file and the backups looked at before it is used again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A good copy made on %1 is in %2 (%3 readings).

Restore the copy: Tavrel closes, then the copy takes the place of database.db and the damaged file is kept beside it.
Close: Tavrel closes and leaves the file as it is.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore the copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Professional</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UnProfessional</source>
        <translation>Other staff</translation>
    </message>
    <message>
        <source>%1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1–%2:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dose of %1 could not be read: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (ID card %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID card %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The synchronisation raised a dose alert:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The synchronisation raised %1 dose alerts:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open dose alert among its staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pregnancy:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back up now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel guide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The officer&apos;s daily tasks, step by step</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The former staff could not be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Former staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted from the staff register, their dose history kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted on %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>measured %1 of %2μSv</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>declared %1 to %2: measured %3 of %4μSv</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>declared from %1: measured %2 of %3μSv</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last 365 days, after a background of %1 μSv per reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 μSv measured in %2 readings of the last 365 days, less %3 μSv for each</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Making a backup…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording a reader&apos;s Clear before Tavrel closes…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>device %1, cleared at %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Clear of a reader was not recorded (%1): database.db could not be written. That reader&apos;s next readings are compared with those stored since its previous Clear, so a reading of the same hour and value as one stored before may be taken as already stored. See log.txt.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Making a backup of the readings stored since the last one before Tavrel closes…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup before closing failed: %1
The readings are in database.db; the newest copy lacks some of them.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ModDepart</name>
    <message>
        <source>Dept Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dept Mannager</source>
        <translation>Dept manager</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify Department</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the department name!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ModDevice</name>
    <message>
        <source>ID Number：</source>
        <translation>ID number:</translation>
    </message>
    <message>
        <source>Device ID：</source>
        <translation>Device ID:</translation>
    </message>
    <message>
        <source>Worn until：</source>
        <translation>Worn until:</translation>
    </message>
    <message>
        <source>Worn since：</source>
        <translation>Worn since:</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify DeviceId</source>
        <translation>Modify device</translation>
    </message>
</context>
<context>
    <name>ModifyStaff</name>
    <message>
        <source>ID-Num</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sex</source>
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
        <source>Dept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PhoneNum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Addr</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Professional</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UnProfessional</source>
        <translation>Other staff</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Declared pregnancy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Declare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Declared by mistake:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Withdraw the declaration selected in the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Withdraw</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify Staff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the name!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Files (*.png *.jpg *.bmp)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not ended</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (ID card %2) is registered as a man: no pregnancy can be declared.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>from %1, not ended</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>from %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Declare a pregnancy of %1 (ID card %2) %3?

Her dose from that day on is then held to the pregnancy level.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Withdraw the pregnancy of %1 (ID card %2) declared %3, as declared by mistake?

The declaration leaves the record; the audit trail keeps it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RegistrySupport</name>
    <message>
        <source>The device number must be a whole number from 0 to 65535.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device number %1 is already worn by %2 (ID card %3).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device number %1 is already bound to ID card %2, which no person in the staff register has.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The database gave no reason.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The database file could not be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not %1.
Nothing was changed in the register.

The database reported: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Beginning of the record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 wear period</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 wear periods</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 pregnancy declaration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 pregnancy declarations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 dose alert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 dose alerts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID card %1 holds the dose history (%2) of a person deleted from the staff register; the audit trail does not name them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID card %1 was held by %2, deleted on %3, whose dose history (%4) is kept under it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Is this the same person returning?

Yes: the history continues under this entry.
No: the ID card is refused; enter the person&apos;s own card.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RestoreBackupDialog</name>
    <message>
        <source>Restore from backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Put the selected copy in place of database.db; Tavrel closes to do it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Made</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the selected copy of another record or of an earlier version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copies of the dose record in %1, newest first. Each copy is checked as the list opens; only a verified copy can be restored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are no copies in %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not verified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Made by an earlier version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The copy made on %1 cannot be restored: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The copy made on %1 is a copy of another record, not of this one. It is kept until you delete it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The copy made on %1 was made by an earlier version of Tavrel, or not by Tavrel. It is kept until you delete it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore the copy made on %1 (%2 readings)?

Tavrel closes, puts this copy in place of database.db and keeps the present database.db beside it under the name database-replaced-&lt;date&gt;-&lt;time&gt;.db. What was stored after %1 then stays only in that file.

Start Tavrel again afterwards.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the copy %1 made on %2? It cannot be brought back.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The copy cannot be deleted: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The files a restore replaced follow them: restoring one undoes that restore.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replaced by a restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo the restore made on %1: put back the database.db it replaced, %2 (%3 readings)?

Tavrel closes, puts that file in place of database.db and keeps the present database.db beside it under the name database-replaced-&lt;date&gt;-&lt;time&gt;.db.

Start Tavrel again afterwards.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SqlSelect</name>
    <message>
        <source>SqlData Query</source>
        <translation>Dose data query</translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Day-data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mon-data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Year-data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serch</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>ID number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>yyyy/M/d HH:mm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excel file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excel Files (*.xls)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Day-data, Mon-data or Year-data to search a period.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The end of the period is before its start.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Period: %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Period: all times</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name contains: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID card: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Doses in μSv</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The database file could not be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DeviceId</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TotalDose</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The search could not be run.

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No stored dose matches this search.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The printout could not be made on %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No stored dose matches this search; nothing was exported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 pieces of data has been exported to Excel</source>
        <translation>%1 rows have been exported to Excel.</translation>
    </message>
    <message>
        <source>Exporting %1 rows to Excel...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The workbook was not saved.

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot create a file in the folder of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The search could not be run: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot replace %1; the exported rows are kept in %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 / Counting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The rows of the search could not be counted.

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hourly readings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Day totals</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Day</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Month totals</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Department</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dose (μSv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sheet %1 could not be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sheet %1 holds %2 of its %3 rows.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>This copy closes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another copy of Tavrel is already running in the folder %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If that copy no longer runs, delete %1 and start Tavrel again. This copy closes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another copy of Tavrel (process %1 on the computer %2) is already running in the folder %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another copy of Tavrel (process %1) is already running in the folder %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel cannot create its lock file %1: the folder cannot be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel cannot create its lock file %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A good copy made on %1 is in %2 (%3 readings).

Restore the copy: it takes the place of database.db, the failed file is kept beside it as %4, and Tavrel starts.
Close: Tavrel closes and leaves the file as it is.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore the copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel cannot restore the copy %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel closes and leaves the file as it is.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (cannot be read)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2 readings)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The database file %1 is missing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A good copy made on %1 is in %2 (%3 readings).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its latest reading is of %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files of the record kept beside it by earlier restores:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore the copy: it becomes database.db and Tavrel starts.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start empty: Tavrel starts a new, empty record; the copies stay where they are.
Close: Tavrel closes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel closes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel cannot restore the copy %1: %2.

database.db is as it was.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database.db is now the copy made on %1 (%2). The file it replaced is kept beside it as %3.

Start Tavrel again to work on the restored record.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel cannot use %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel closes without connecting to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check that the server runs and that host and port in the [database] group of qtdmnl.ini name it. Tavrel closes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the user in the [database] group of qtdmnl.ini and the password for it in the password file %1. Tavrel closes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the name in the [database] group of qtdmnl.ini, or ask the server&apos;s administrator to create the database. Tavrel closes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask the server&apos;s administrator to grant the role these rights. Tavrel closes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel cannot set up the tables of %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask the server&apos;s administrator to check the role&apos;s rights on the database. Tavrel closes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel cannot use the database file %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings file %1 names no record Tavrel can use: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Correct its [database] group and start Tavrel again. Tavrel closes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup folder holds copies of %1 different records: make sure this is the record you want (Restore from backup lists the others apart).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SynDevdata</name>
    <message>
        <source>Information Sync</source>
        <translation>Synchronisation</translation>
    </message>
    <message>
        <source>Data is being synchronized。。。。。。</source>
        <translation>Data is being synchronized...</translation>
    </message>
    <message>
        <source>Com</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synchronizing device, collecting data。。。。</source>
        <translation>Synchronizing the readers, collecting data...</translation>
    </message>
    <message>
        <source>Sync data!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clearing data。。。</source>
        <translation>Clearing data...</translation>
    </message>
    <message>
        <source>Two readers answer as device %1, so neither reply was stored. Give one of them another number and synchronise again before clearing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The readings of device %1 on port %2 were not stored in this synchronisation, so its memory is not cleared. Synchronise again first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase the %1 readings in the memory of device %2 on port %3?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The reply of device %1 was not stored as sent: %2
Readings that were skipped are lost when the memory is cleared. Clear it anyway?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device %1 is already the number of the reader on port %2. Choose a number no other connected reader has.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modifying device Id。。。</source>
        <translation>Changing the device number...</translation>
    </message>
    <message>
        <source>Sync successful!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync successful</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial port %1%2</source>
        <translation>Serial port %1: %2</translation>
    </message>
    <message>
        <source>No device connected to the computer！</source>
        <translation>No device is connected to the computer!</translation>
    </message>
    <message>
        <source>Serial port %1，Device %2%3</source>
        <translation>Serial port %1, device %2: %3</translation>
    </message>
    <message>
        <source>Data cleared successfully!</source>
        <translation>data cleared</translation>
    </message>
    <message>
        <source>Cleared successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data clearing failed!</source>
        <translation>data not cleared</translation>
    </message>
    <message>
        <source>Cleared failed</source>
        <translation>Clearing failed</translation>
    </message>
    <message>
        <source>successfully modified to%1!</source>
        <translation>number changed to %1</translation>
    </message>
    <message>
        <source>Modified successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modified failed!</source>
        <translation>number not changed</translation>
    </message>
    <message>
        <source>Modified failed</source>
        <translation>Change failed</translation>
    </message>
    <message>
        <source>Choose a reader&apos;s row first, then Clear.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SyncText</name>
    <message>
        <source>%1 stored, %2 already present, %3 skipped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (%1 with an invalid time, %2 with a time in the future)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; the computer&apos;s clock may be wrong: the latest reading is dated %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the reply stopped before its end</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>port lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>two readers answer as device %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unreadable reply, nothing stored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database locked by another program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database kept locked too long by another write of this program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database full</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database cannot be written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync successful!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; %1 bytes after the end of the reply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID card %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (ID card %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; device %1 was worn by nobody at those times</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; worn by %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; %1 while device %2 was worn by nobody</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2 %3: %4 μSv</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; 1 dose alert raised: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; %1 dose alerts raised: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; the record of the Clear is pending (%1): it is written before the reader&apos;s next readings are stored, or when Tavrel closes</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WearRegister</name>
    <message>
        <source>The ID number has been added!</source>
        <translation>This ID number is already registered.</translation>
    </message>
    <message>
        <source>Please enter the ID number!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID card %1 already belongs to %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>myabout</name>
    <message>
        <source>About us</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tavrel personal dose record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version:  1.0.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Norvane technical support
For help with Tavrel, please contact
your Norvane service representative.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>mydisp_plot</name>
    <message>
        <source>Time[hh:mm]</source>
        <translation>Time [hh:mm]</translation>
    </message>
    <message>
        <source>Dose(μSv)</source>
        <translation>Dose (μSv)</translation>
    </message>
    <message>
        <source>Start from%1</source>
        <translation>Start from %1</translation>
    </message>
    <message>
        <source>Date[yyyy-MM-dd]</source>
        <translation>Date [yyyy-MM-dd]</translation>
    </message>
    <message>
        <source>Month[yyyy-MM]</source>
        <translation>Month [yyyy-MM]</translation>
    </message>
    <message>
        <source>Device %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
