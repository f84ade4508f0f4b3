<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>BackupPasswordDialog</name>
    <message>
        <source>Please set a password, and click &quot;OK&quot; to protect your backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>* Remember your password for further use.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please set the password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter your password again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password cannot be empty!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Two passwords you set are not consistent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password may have at most 256 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter valid characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A password of spaces only is not allowed. Please type letters, digits or symbols.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BrBackupProgressDialog</name>
    <message>
        <source>Analyzing your backup, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BrDeleteTableItem</name>
    <message>
        <source>Delete backup</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CBackupExporter</name>
    <message>
        <source>attachment</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) written (%1).</source>
        <translation>
            <numerusform>%n file written (%1).</numerusform>
            <numerusform>%n files written (%1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) could not be read from the backup and were left out; the others were written. First: %1</source>
        <translation>
            <numerusform>%n item could not be read from the backup and was left out; the others were written. First: %1</numerusform>
            <numerusform>%n items could not be read from the backup and were left out; the others were written. First: %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CBackupExporter::Private</name>
    <message>
        <source>%1: the file is not in the backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phonetic Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nickname</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Job Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Department</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Organization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Birthday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attachment not in the backup: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Received</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conversation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Direction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sender</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attachments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Me</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>attachment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Visited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Visits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modified: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Picture %1.png</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Picture: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This note is locked with a password that was not entered, so its content could not be read and is not in this export.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The body of this note is damaged and could not be read. Below is only the preview that the notes database keeps.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This picture could not be shown (its file may be damaged); the original file is kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Picture that could not be shown: %1 (the original file is kept)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are no scan results to export.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CContactHelper</name>
    <message>
        <source>Birthday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mobile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iPhone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Work</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Main</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>School</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home Fax</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Work Fax</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other Fax</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home Page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anniversary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Father</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mother</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brother</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sister</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Child</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Friend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spouse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Partner</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Assistant</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Related Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Social Profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Instant Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stored label</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type code</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CiTunesBackup</name>
    <message>
        <source>Favorites</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bookmarks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder holds none of the files of an iTunes backup (Info.plist, Manifest.db).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder holds no Info.plist, and no Manifest.plist that names the device, so the device of the backup is unknown.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder holds no list of the backup&apos;s files (Manifest.db or Manifest.mbdb).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder cannot be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 in the folder cannot be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 in the folder is damaged.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup was not finished (Status.plist says it is still being written).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manifest.plist is missing and Manifest.db is not a plain database: the backup may be encrypted, and an encrypted backup cannot be opened without Manifest.plist.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Collect</name>
    <message>
        <source>High</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Medium</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Low</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Collect::CallReader</name>
    <message>
        <source>Outgoing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incoming</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FaceTime Video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FaceTime Audio</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Collect::PieceBuilder</name>
    <message>
        <source>[Attachment: %1]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[Picture not available: %1]</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DevicePageForm</name>
    <message>
        <source>We need the latest iTunes version to normally scan your device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. After the latest version of iTunes is installed, please restart the program.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3. Already have the newest iTunes? Restart the program as administrator to get access to iTunes Service.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please connect your iOS device to computer via USB cable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device is connected but not recognized</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please keep your device connected and follow the 3-steps below to enter device scanning mode. (Notes: Your device&apos;s screen will be black under the device scanning mode.)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to enter the scanning mode due to the loss of connection or timeout. Please follow the 3-steps below exactly and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your device is not in normal mode. Please click &lt;b&gt;Restart&lt;/b&gt; button to return to normal mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restarting your device. Please enter the scanning mode again after it completes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your device is not in normal mode. Please press &lt;b&gt;Power&lt;/b&gt; and &lt;b&gt;Home&lt;/b&gt; button at the same time to return to normal mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold your device and click &lt;b&gt;Start&lt;/b&gt; button.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold &lt;b&gt;Home&lt;/b&gt; and &lt;b&gt;Power&lt;/b&gt; buttons at the same time for &lt;b&gt;10&lt;/b&gt; seconds.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Release &lt;b&gt;Power&lt;/b&gt; button.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep holding &lt;b&gt;Home&lt;/b&gt; button.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How to exit scanning mode and return to normal mode?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover deleted/lost files, such as text messages, contacts, call history, etc.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover photos, videos and other data. Recover data when you&apos;ve forgotten the lock screen passcode or your device can&apos;t access the system. But it takes more steps and time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Analyzing your device, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Analysis finish. Now scanning your device data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For the device that is running iOS 7 or above version, you need to click &quot;Trust&quot; on your device. Please follow the instruction below.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. If your device is locked, please enter passcode to unlock it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. Select </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trust</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> on the device&apos;s screen </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>and</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> keep your iPhone unlock.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3. Please click the </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> button to continue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If scanning failed, please try to reconnect your device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to connect. Please try the following way to fix:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For iPhone 4, iPhone 3GS, iPad 1 and iPod touch 4, please choose your device type below and click &quot;Next&quot; button to scan it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For iPhone 5, iPhone 4S, iPad 2, The new iPad, iPad mini &amp; iPad with Retina display, please choose other modes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device is connected but unrecognized. Please take the following instrucions to proceed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If the device boots up and has been plugged in computer via USB.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.Ensure that you have the latest version of iTunes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2.Change the USB port and retry.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manually connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If the device won&apos;t boot up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. If the device won&apos;t boot up, please use the Repair function to bring it back to life.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iOS System Recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2.If the device is broken(hardware issue),please use Recover from iTunes Backup File or Recover from iCloud Backup File.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Need more help about device connecting, click here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3.Unplug the device and plug it in again, or restart the device and plug it in again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4.If the device still cannot be connected after the ways above, please try to connect it manually again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DfuRecoveryView</name>
    <message>
        <source>&lt;p&gt;Your device is not in normal mode. Please press &lt;span style=&quot; font-weight:600;&quot;&gt;Power&lt;/span&gt; and &lt;span style=&quot; font-weight:600;&quot;&gt;Home&lt;/span&gt; button at the same time to restore to normal mode.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;Your device is not in normal mode. Please press &lt;span style=&quot; font-weight:600;&quot;&gt;Power&lt;/span&gt; and &lt;span style=&quot; font-weight:600;&quot;&gt;Volume down&lt;/span&gt; button at the same time to restore to normal mode.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;Your device is not in normal mode. Please click &lt;span style=&quot; font-weight:600;&quot;&gt;Restart &lt;/span&gt;button to restore to normal mode.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restart</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgChooseiCloudDownload</name>
    <message>
        <source>Choose file types you want to download. Files marked green have been downloaded to the computer. Check files and click &quot;Next&quot; to keep downloading or scan the downloaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgDelete</name>
    <message>
        <source>Are you sure to delete the backup? You&apos;ll not recover it after you delete the backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t remind me again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgFeedback</name>
    <message>
        <source>Feedback</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Thanks for your feedback.&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter your email address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; color:#ff0000;&quot;&gt;*&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contents:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please leave any comment, suggestion and error you encountered</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attach the log file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Submit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Product Reviews</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Thanks for your review.&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rate the product:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter your name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Summary:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One sentence to express what you think of our product</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write your review:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please tell us what do you think about our product, or give us suggestions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;#attach&quot; style=&quot;color:%1;&quot;&gt;Add attachment&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Oh, poor!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Work hard, do better!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Good!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Great!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excellent!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The most size of attachment is less than 15MB. Your file size has surpassed the request.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This edition has no address to send feedback to. Nothing was sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This edition has no address to send reviews to. Nothing was sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid email address!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content can not be blank!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name can not be blank!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Summary can not be blank!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reviews can not be blank!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your %1 could not be saved to &quot;%2&quot; (%3), so it was not sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>feedback</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>review</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The feedback sender &quot;%1&quot; could not be started, so your %2 was not sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your review has been submitted successfully. Thank you!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Oops! Submission failed. Please check your network connection. Would you like to try again?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Oops! Submission failed for some unknown reason, would you like to try again?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your text is too long to be sent (at most about 1 MB). Please shorten it, or add it as an attachment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it has been replaced by a link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it no longer exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These attachments cannot be sent and would be left out:
%1

Send the feedback without them?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your text is still in the form: please copy it and send it to our support team at %1 (also &quot;Contact Support&quot; in the main menu).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your text is still in the form: please copy it and reach us through our home page, %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your text is still in the form: please copy it and send it to %1 by e-mail or through the place where you got this program.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your text is still in the form: please copy it and send it to the maker of this program by e-mail or through the place where you got it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your feedback has been sent successfully. Thank you!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your feedback and your review have been submitted successfully. Thank you!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attach Files</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgGoBack</name>
    <message>
        <source>Would you like to go back and choose other modes?
If back, the current scanning results will not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t remind me again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to go back? If back, the current scanning results will not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgManuallyConnect</name>
    <message>
        <source>Please select the following options, then we can try our best to help connect your device again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device CateGory:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iOS version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgNoLockDown</name>
    <message>
        <source>Your device is passcode protected. Please follow the steps below to continue:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. Enter the passcode on your device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. Click the &quot;Retry&quot; button again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips: If the scan still fails after several attempts, please disconnect your device and connect it to computer again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For the device that is running iOS 7 or above version, you need to click &quot;Trust&quot; on your device. Please follow the instruction below.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. If your device is locked, please enter passcode to unlock it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. Select &quot;Trust&quot; on the device&apos;s screen. and keep your iPhone unlock.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips: If backup failed, please reconnect your device and try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgStartRecover</name>
    <message>
        <source>Save the recovered file to below path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output Folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Output Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the backup file to the path below</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup Files:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the restored file to the path below</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Require Space: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free Disk Space: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a path to save the restored files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a path to save the backup files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a path to save the recovered files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not writable. Please select another one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; cannot be created. Please choose another one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output directory is empty. Please choose the output directory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output directory is non-writable. Please choose a valid output directory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The target disk is not exist, please select another disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; has not enough space to save the restored files, please select another disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; has not enough space to save the backup files, please select another disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; has not enough space to save the recovered files, please select another disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Require Space: counting…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DlgiTunesBacupPassword</name>
    <message>
        <source>The iTunes backup is encrypted. Please enter the password to unlock it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Analyzing the iTunes backup file, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The iTunes backup file is being analyzed, are you sure to cancel?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The iTunes backup file is damaged and cannot be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password is incorrect. Please enter it again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrameworkExt</name>
    <message>
        <source>Version: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrmBackupRestore</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please connect the device to your computer and select &lt;b&gt;iOS Data Backup&lt;/b&gt; or &lt;b&gt;iOS Data Restore&lt;/b&gt; accordingly.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iOS Data Backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iOS Data Restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please connect your iOS device to computer via USB cable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To view the previous backup files&gt;&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device connected, please click the &quot;Start&quot; button to backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup files, such as text messages, contacts, call history, etc.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypted backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back up files with one password to protect your private information.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select the type of data you want to backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>App Photos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>App Videos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>App Audios</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message &amp;&amp; Contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Messages &amp;&amp; Attachments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Call History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memos &amp;&amp; Others</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes &amp;&amp; Attachments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reminders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Safari History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Safari Bookmarks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice Memos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>App Document</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please do not disconnect your iOS device while you are backing up your iOS data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Congratulations!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup is completed! You can click &quot;Backup More&quot; to back up any iOS device again, or click &quot;Restore iOS Data&quot; to view backup file and restore iOS data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup Information:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup More</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore iOS Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can click &quot;View Now&quot; and view local backup data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iOS Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latest Backup Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If the backup you want is not in the list, click &quot;Select&quot; to load your backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Multiple iOS devices have been detected. Since our program only supports to operate one iOS device at a time, please disconnect spare iOS device(s), and only keep connecting the one you need to operate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to go to the main interface? The process of backup will be stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device is backing up. Are you sure you want to cancel the process?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;span style=&quot; color:#ff0000;&quot;&gt;Backup failed!&lt;/span&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup failed, you can click &quot;Retry&quot; button to backup again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backing up your device, please wait..</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No device is connected, please connect your iOS device via USB cable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup save path not exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to stop the backup process?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device is disconnected. Please reconnect the device to your computer and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your device is locked. Please enter the passcode on your device and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to analyze. Please reconnect your device and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup path does not exist!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The list of local backups is still being read. Please try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup is invalid. Please select another one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password incorrect, please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to stop scanning the backup?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unzip failed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup could not be deleted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypted · %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unreadable: made by an earlier version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unreadable: damaged or not a backup file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protected by the backup&apos;s password: shown once the backup is opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open a local backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup files (*.data)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (unreadable file, %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, backed up %2, %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WhatsApp &amp;&amp; Attachments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>for the backup of your device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please free up space on &quot;%1&quot; and click &quot;Retry&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>to save the backup file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please free up space on &quot;%1&quot; and click &quot;Retry&quot; to go on, or &quot;Cancel&quot; to stop the backup.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrmDataInvalidTip</name>
    <message>
        <source>text messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>call history records</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WhatsApp messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>calendar events</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reminders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As the new data overwrites some parts of the deleted records, so you will see some incorrect time, date and messy code in the scanned records. Don&apos;t worry! This will not affect the correct records.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As the new data overwrites some parts of the deleted %1, so you will see some incorrect time, date and messy code in the scanned %1. Don&apos;t worry! This will not affect the correct %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrmDetailInfo</name>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date taken:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Place taken:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera model:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrmStartupMain</name>
    <message>
        <source>Feature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Safely and professionally recover deleted/lost data from iPhone/iPad/iPod.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Professional iOS system recovery for iPhone/iPad/iPod.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back up any popular iOS data and restore data to iPhone/iPad/iPod/PC.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrmStartupTopTorvik</name>
    <message>
        <source>Recover from iOS Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover from iTunes Backup File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover from iCloud Backup File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More tools</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrmStartupTopVelmor</name>
    <message>
        <source>Recover from iOS Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover from iTunes Backup File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover from iCloud Backup File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More tools</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ICloudDownloadDelegate</name>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download More</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Partially Downloaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan Downloaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Incomplete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the local iCloud backup file.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ICloudPage</name>
    <message>
        <source>Required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verifying...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apple ID or Password is incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no iTunes installed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internet Connection Error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latest Backup Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iCloud Account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No relevant iCloud backup file found!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retrieving iCloud backup file, please wait.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select an iCloud backup file from list below to scan.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading iCloud backup files, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Getting iCloud backup files, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download completed. Analyzing iCloud Backup file, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter Apple ID.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failure to obtain the backup file, try again?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retrieving iCloud backup files failed, please try another mode to recover.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to sign out?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To download iOS 9 backup files, you need to install the iCloud for Windows first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the downloaded iCloud backup of &quot;%1&quot; from this computer?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded iCloud backup could not be deleted completely.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; has not enough space, which will cause the failure of downloading iCloud backup file. Please clean up &quot;%1&quot; first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; has not enough space, which will cause the failure of analyzing. Please clean up &quot;%1&quot; first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded part of this iCloud backup could not be unpacked. Resume the download or delete it and download it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download iCloud backup files failed, please try another mode to recover.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iCloud backup file downloading incomplete. Please check your network connection. You can choose to continue downloading or scan the downloaded part.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan Downloads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iCloud backup file downloading incomplete. Please check your network connection. You can choose to continue downloading or stop.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading iCloud backup files. You can choose to stop the current downloading or scan the downloaded parts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading iCloud backup files. Are you sure to stop?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to stop analyzing?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Two - Factor Authentication is turned on.&lt;/p&gt;&lt;p&gt;Turn it off for this Apple ID, then sign in again.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Two - Factor Authentication is turned on.&lt;/p&gt;&lt;p&gt;(&lt;a href=&quot;%1&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:%2;&quot;&gt;Turn off it and try again&lt;/span&gt;&lt;/a&gt;)&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The iCloud service is not available: no iCloud server is set. Enter the server&apos;s address in Preferences (main menu).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The iCloud session has ended. Sign in again to resume the download.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the iCloud server: nothing received for %1 s...</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>The backup changed on the iCloud server since the download began: its %n file(s) are downloaded again.</source>
        <translation>
            <numerusform>The backup changed on the iCloud server since the download began: its %n file is downloaded again.</numerusform>
            <numerusform>The backup changed on the iCloud server since the download began: its %n files are downloaded again.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The backup changed on the iCloud server since the download began: %n of its %1 files are downloaded again, the others are kept.</source>
        <translation>
            <numerusform>The backup changed on the iCloud server since the download began: %n of its %1 files is downloaded again, the others are kept.</numerusform>
            <numerusform>The backup changed on the iCloud server since the download began: %n of its %1 files are downloaded again, the others are kept.</numerusform>
        </translation>
    </message>
    <message>
        <source>The iCloud session has ended (the iCloud server may have restarted). Sign in again, and the download goes on from where it stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iOS %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>serial %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>backup %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ICloudPageView</name>
    <message>
        <source>Sign in to iCloud</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apple ID:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verifying...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back to Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ITunesPage</name>
    <message>
        <source>Select an iTunes backup file from list below to scan.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t find your iTunes backup? It is probably because your iOS device has not been synced with the iTunes on this computer or you have changed the location of backup file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select the right folder of the iTunes backup file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Scan</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JxDesktopOpener</name>
    <message>
        <source>it stopped unexpectedly</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it ended with exit status %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it could not be started</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JxDialogBase</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JxFolderOpener</name>
    <message>
        <source>The folder could not be opened: no file manager answered on this computer. You can find the folder here:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder could not be opened: %1, the program that opens folders on this computer, failed (%2). You can find the folder here:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JxLinkOpener</name>
    <message>
        <source>The page could not be opened: no web browser answered on this computer. You can open this address in a browser:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No web address is known for this link, so nothing could be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This link was not opened: it is not the address of a web page:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The page could not be opened: %1, the program that opens web pages on this computer, failed (%2). You can open this address in a browser:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JxMainWindowBase</name>
    <message>
        <source>Online Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home Page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Buy Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Register...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Log Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact Support</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FAQ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JxResourceMgr</name>
    <message>
        <source>Default</source>
        <comment>skin name</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dark</source>
        <comment>skin name</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Kalderon</name>
    <message>
        <source>%1 is running. Please close this program if you want to run %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Kalderon_Main</name>
    <message>
        <source>Loading language...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copyright © %1 %2. All rights reserved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Framework initializing...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading skin...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing main window...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Dropdown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To avoid data overwriting by iTunes synchronization, you can not start iTunes while program is running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>K</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>M</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>G</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>T</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Z</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Y</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindowBase</name>
    <message>
        <source>Menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Find us on Facebook</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please restart the program to apply your changes.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MoreToolsPage</name>
    <message>
        <source>No other tools are offered at the moment.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MoreToolsPageForm</name>
    <message>
        <source>iOS Tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Android Tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Tools</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NoDeviceBackend</name>
    <message>
        <source>This copy of the program was built without device access (libimobiledevice), so no device can appear.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NotesPasswordFlow</name>
    <message>
        <source>Please enter your &lt;a href=&quot;%1&quot;&gt;encrypted notes&apos; password&lt;/a&gt; and click &quot;OK&quot; to unlock. Otherwise the encrypted notes cannot be scanned, and you cannot restore them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter your &lt;a href=&quot;%1&quot;&gt;encrypted notes&apos; password&lt;/a&gt; and click &quot;OK&quot; to unlock. Otherwise the encrypted notes cannot be scanned, and you cannot recover them.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PluginArchive</name>
    <message>
        <source>The downloaded plugin cannot be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The check was stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the destination folder is missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file is not a readable zip archive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive holds too many entries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no working folder can be made beside the plugin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive is damaged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an entry&apos;s name points outside the plugin folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive&apos;s folders are nested too deeply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive holds a link or another entry that is not a plain file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive&apos;s entries overlap</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive is encrypted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive uses an unknown compression</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the unpacked plugin would be too large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the plugin cannot be written (is the disk full?)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive is damaged (an entry&apos;s checksum does not match)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the old plugin cannot be replaced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the plugin cannot be moved into place</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive does not hold the plugin folder alone</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>The folder &quot;%1&quot; could not be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) of the backup are links or special files and were left out.</source>
        <translation>
            <numerusform>%n item of the backup is a link or special file and was left out.</numerusform>
            <numerusform>%n items of the backup are links or special files and were left out.</numerusform>
        </translation>
    </message>
    <message>
        <source>The backup&apos;s file list is encrypted, so its files cannot be sorted by kind: every file of the backup is kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup&apos;s file list is too large to be sorted by kind: every file of the backup is kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup&apos;s file list is missing or cannot be read, so its files cannot be sorted by kind: every file of the backup is kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup folder cannot be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup folder holds more files or deeper folders than a backup can: only the first %1 entries, %2 folders deep, are kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file &quot;%1&quot; is damaged or is not a backup file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These backup files could not be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a backup file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no such backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file &quot;%1&quot; could not be deleted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device backup folder &quot;%1&quot; does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password must not be empty or only spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device backup is too large to pack.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No random numbers are available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup could not be encrypted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file could not be created in &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; of the device backup could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup was stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password is incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file holds an entry that is not a plain file: &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file holds an entry with an unsafe name: &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opening the backup was stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file &quot;%1&quot; was made by an earlier version of this program and cannot be opened by this one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> and %1 more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file &quot;%1&quot; is damaged: &quot;%2&quot; in it does not match its list of files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file &quot;%1&quot; is incomplete: its sealed list of files is missing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file holds an entry that its list of files does not name: &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file &quot;%1&quot; is incomplete: these files it lists are missing: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file &quot;%1&quot; is damaged: it holds the entry &quot;%2&quot; more than once.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing the backup file in &quot;%1&quot; failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file could not be written in &quot;%1&quot;: permission denied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file could not be written in &quot;%1&quot;: the disk is read-only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk of &quot;%1&quot; reported an input/output error while the backup file was written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing the backup file in &quot;%1&quot; failed: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup could not be compressed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file &quot;%1&quot; could not be written: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup is still in use. Please try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is not enough free space in &quot;%1&quot; (volume &quot;%2&quot;) for the backup file: it needs about %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is not enough free space in &quot;%1&quot; (volume &quot;%2&quot;) to open the backup file: it needs about %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is not enough free space in &quot;%1&quot; (volume &quot;%2&quot;) for the backup file: it needs about %3, %4 is free.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is not enough free space in &quot;%1&quot; (volume &quot;%2&quot;) to open the backup file: it needs about %3, %4 is free.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opening the backup file into &quot;%1&quot; failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file could not be opened into &quot;%1&quot;: permission denied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup file could not be opened into &quot;%1&quot;: the disk is read-only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk of &quot;%1&quot; reported an input/output error while the backup file was opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opening the backup file into &quot;%1&quot; failed: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be made: the disk is read-only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be made: permission denied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be made: the disk is full.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be made: something that is not a folder has its name or the name of a folder above it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be made: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup path does not exist!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RealDevices</name>
    <message>
        <source>The device service (usbmuxd) is not running. It normally starts when you connect a device; if your device is connected, start it with: sudo systemctl start usbmuxd</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device service (usbmuxd) does not answer at %1. It normally starts when you connect a device; if your device is connected, start it with: sudo systemctl start usbmuxd</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RecoverRun</name>
    <message>
        <source>There is nothing to recover.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not every item could be written.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RepairPageForm</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iOS System Recovery can safely fix the following issues without any data loss.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apple Logo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recovery Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DFU Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please pay attention to the following info, and click &quot;Start&quot; to fix the device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. iOS will update to the latest version after restoring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. Unlocked network will be re-locked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3. Device will be restored to non-jailbroken state after restoring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please connect your iOS device to computer via USB cable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device is connected but not recognized</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This device won&apos;t turn on, as shown in the figure.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your device is in abnormal state as the figure shows. Please click &quot;Confirm&quot; to fix it to normal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced mode&gt;&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning: Advanced mode will completely erase all data in the iOS device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced mode repairs the device by erasing it: photos, messages, contacts, apps and settings on it are lost. Click &quot;Erase and Repair&quot; only if you accept that, or &quot;Back&quot; to stay with Standard mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt;Back to Standard mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase and Repair</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before the repair, please make your device follow the instructions into the recovery mode to allow it to be detected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other iDevice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iPhone 7/7 Plus</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect from the computer and turn off your device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press and hold the Home button.connect it to the computer with the usb cable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn off your iPhone and connect it to computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Press and hold the &lt;span style=&quot; font-weight:600;&quot;&gt;Volume down&lt;/span&gt; button and the &lt;span style=&quot; font-weight:600;&quot;&gt;Power&lt;/span&gt; button.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Continue holding the &lt;span style=&quot; font-weight:600;&quot;&gt;Volume down&lt;/span&gt; button and the &lt;span style=&quot; font-weight:600;&quot;&gt;Power&lt;/span&gt; button until the screen shows &amp;quot;Connect to iTunes&amp;quot; &lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the recover mode failed? Click here to enter the DFU Mode&gt;&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before the repair, please make your device follow the instructions into the DFU mode to allow it to be detected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold your device and click Start button.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold Home and Power button at the same time for 10 seconds.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Release Power button.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Press and hold the &lt;span style=&quot; font-weight:600;&quot;&gt;Volume down&lt;/span&gt; button and the &lt;span style=&quot; font-weight:600;&quot;&gt;Power&lt;/span&gt; button for 10 seconds.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Release the &lt;span style=&quot; font-weight:600;&quot;&gt;Power&lt;/span&gt; button, but still keep holding the &lt;span style=&quot; font-weight:600;&quot;&gt;Volume down&lt;/span&gt; for about 5 seconds.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;&lt;Back to set Recovery mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check the following detected device info and click &quot;Repair&quot; to start the fixing process.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device Category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update to iOS version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If the info of your device cannot be detected correctly, please manually select the exact info same as your current device. Otherwise, the device may be bricked during repairing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repair</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware package has been downloaded. Please select the firmware package to fix your device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not disconnect or operate your device. Otherwise, it may lead to the repair failure.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading the firmware...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download completed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repairing now...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repair completed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check whether the device will boot up now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If the device still won&apos;t turn on, there might be some hardware issues.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Re-Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device is in normal state and no need to repair.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you need to recover deleted data, please click</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover from iOS Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue holding the Home button until the &quot;Connect to iTunes&quot; icon appears on your device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This will take some time. Please wait a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Advanced Mode</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SetBackupPasswordDialog</name>
    <message>
        <source>Please enter the password to view encrypted backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password cannot be empty!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SmsDetailWdg</name>
    <message>
        <source>Frame</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>---------------SMS/MMS---------------</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>----------------iMessage---------------</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TransferStall</name>
    <message>
        <source>%1 KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>less than %1 arrived in %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UICommonUtils</name>
    <message>
        <source>Velmor_win_Recover</source>
        <translation>Data Recovery</translation>
    </message>
    <message>
        <source>Velmor_win_Fix</source>
        <translation>System Repair</translation>
    </message>
    <message>
        <source>Velmor_win_Backup</source>
        <translation>Backup &amp; Restore</translation>
    </message>
    <message>
        <source>Torvik_win_Recover</source>
        <translation>Data Recovery</translation>
    </message>
    <message>
        <source>Torvik_win_Fix</source>
        <translation>System Repair</translation>
    </message>
    <message>
        <source>Torvik_win_Backup</source>
        <translation>Backup &amp; Restore</translation>
    </message>
    <message>
        <source>Lumera_win_Recover</source>
        <translation>Data Recovery</translation>
    </message>
    <message>
        <source>Lumera_win_Fix</source>
        <translation>System Repair</translation>
    </message>
    <message>
        <source>Lumera_win_Backup</source>
        <translation>Backup &amp; Restore</translation>
    </message>
    <message>
        <source>Zandor_win_Recover</source>
        <translation>Data Recovery</translation>
    </message>
    <message>
        <source>Zandor_win_Fix</source>
        <translation>System Repair</translation>
    </message>
    <message>
        <source>Zandor_win_Backup</source>
        <translation>Backup &amp; Restore</translation>
    </message>
    <message>
        <source>Pellix_win_Recover</source>
        <translation>Data Recovery</translation>
    </message>
    <message>
        <source>Pellix_win_Fix</source>
        <translation>System Repair</translation>
    </message>
    <message>
        <source>Pellix_win_Backup</source>
        <translation>Backup &amp; Restore</translation>
    </message>
    <message>
        <source>Corvane_win_Recover</source>
        <translation>Data Recovery</translation>
    </message>
    <message>
        <source>Corvane_win_Fix</source>
        <translation>System Repair</translation>
    </message>
    <message>
        <source>Corvane_win_Backup</source>
        <translation>Backup &amp; Restore</translation>
    </message>
    <message>
        <source>Device Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iOS Version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial Number:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latest Backup Date: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is not enough free space on &quot;%1&quot; %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is not enough free space on &quot;%1&quot; %2: it needs %3, and only %4 is free.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is not enough free space on &quot;%1&quot; %2: only %3 is free, and more than that is needed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VqBackup</name>
    <message>
        <source>Camera Roll</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo Stream</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo Library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>App Photos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>App Videos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>App Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message Attachments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Call History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WhatsApp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WhatsApp Attachments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reminders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice Memos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Safari Bookmarks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Safari History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>App Documents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Messages &amp; Contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memos &amp; Others</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VqData</name>
    <message>
        <source>Contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Company</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Due</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Priority</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Completed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VqFileItemDelegate</name>
    <message>
        <source>The file cannot be previewed, please recover to view it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show detailed info.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VqSMSChat</name>
    <message>
        <source>You</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 named the conversation &quot;%2&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 added %2 to the conversation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 left the conversation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 removed %2 from the conversation</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VqTableModel</name>
    <message>
        <source>Locked</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WhatsappDetailWdg</name>
    <message>
        <source>Frame</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgDeviceANumber</name>
    <message>
        <source>Check the back of the device, the model behind the Model characters.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgDisconnect</name>
    <message>
        <source>Oops, the device is disconnected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. If the following picture shows up on your device’s screen, your device is still in scanning mode. You can reconnect it to computer and scan it directly.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. The following picture may show up on your device&apos;s screen if you restart your device manually. To return to the normal mode, please reconnect your device and click the &quot;Exit Scanning Mode&quot; button at the lower-left corner.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you want to exit scanning mode, please reconnect your device and close the program, your device will exit scanning mode automatically.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgDownloadProgress</name>
    <message>
        <source>Downloading the plugin, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The plugin cannot be downloaded: its address is not known.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2, %3% completed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The plugin could not be downloaded. Please check the internet connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Failed. Please check the internet connection. Try it again?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download can not be resumed, do you want to stop the downloading?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking the plugin, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded plugin is damaged (its checksum does not match). Please download it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive does not hold the plugin folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The plugin could not be unpacked: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded plugin is damaged (it is larger than the plugin). Please download it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download stalled: %1, so it was stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What was downloaded so far is kept. Try it again?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the server: almost nothing received for %1 s...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgExitDFU</name>
    <message>
        <source>Exit scanning mode failed
Please try to:
Hold Home and Power button at the same time till the Apple logo appears.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please wait.... We are exiting scanning mode and restart for normal mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgInject</name>
    <message>
        <source>You are successfully entered the scanning mode. Please release the &quot;Home&quot; button.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Communicating with your iOS device for scan, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Getting your iOS device ready for scanning, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgNotePassword</name>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter the password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlocked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>locked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passwords Incorrect, please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password you entered is repeated.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgPassword</name>
    <message>
        <source>Please Enter Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data on this iOS device is encrypted via iTunes. Please enter the &lt;a href=&quot;%1&quot;&gt;iTunes backup password&lt;/a&gt; for this iOS device to complete the backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password is incorrect. Please enter it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password cannot be empty!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verifying password, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgPreference</name>
    <message>
        <source>Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output Folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Output Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically open the output folder after recovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup Folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates Automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not writable. Please select another one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a path to save the recovered files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a path to save the backup files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have changed some settings. Do you want to save the changes before exiting?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iCloud</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iCloud Server:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>https://cloud.example.org</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The address of the iCloud backup server: https://, or http:// to this computer only. Empty: no iCloud service.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot be the iCloud server. Its address must start with https://, or with http:// for this computer (localhost or 127.0.0.1), and name no path.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgPreviewImage</name>
    <message>
        <source>Photo Viewer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Previous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rotate Counterclockwise</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rotate Clockwise</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading the picture...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file cannot be previewed, please recover to view it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgRecommend</name>
    <message>
        <source>Don&apos;t remind me again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The program &quot;%1&quot; could not be started.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgRecoverProgress</name>
    <message>
        <source>Recovering data, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restoring data, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to stop the restore process?
If stop, the selected files can&apos;t be restored completely.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to stop the recovery?
If stop, the selected files can&apos;t be recovered completely.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgRestoreProgress</name>
    <message>
        <source>Please don&apos;t disconnect your device in restoring process.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Congratulations!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have restored data to your device successfully.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contacts:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device is disconnected. Please reconnect the device to your computer and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restoring...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 item(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restoring contacts and notes to this device is not supported. Nothing was written to it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your device is passcode protected or not trusted on your computer. Please unlock your device and trust your PC for further operation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;span style=&quot; color:#ff0000;&quot;&gt;Restore failed!&lt;/span&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to stop the restore process?
If stop, the selected files can&apos;t be restored completely.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device refused the data, or the connection to it broke off while restoring. Click &apos;Retry&apos; to restore again: what is on the device already is not written twice.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Already on your device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every selected item was on your device already; nothing was written again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have restored data to your device successfully. 1 of the items was on your device already and was not written again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have restored data to your device successfully. %1 of the items were on your device already and were not written again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dlgRestoreTypesOverflow</name>
    <message>
        <source>Only contacts and notes can be restored to device. You can click &quot;Restore to PC&quot; button to export any data to PC.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t remind me again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>frmDetailNote</name>
    <message>
        <source>Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The note is locked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The body of this note is damaged; only its preview could be read.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>frmHowto</name>
    <message>
        <source>Your device will automatically exit the scanning mode by clicking the &quot;Exit Scanning Mode&quot; button.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can also exit the scanning mode by closing the software.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit Scanning Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>frmLockdown</name>
    <message>
        <source>Your device is passcode protected. Please follow the steps below to continue:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. Enter the passcode on your device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. Click the &quot;Start Scan&quot; button again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tips: If the scan still fails after several attempts, please disconnect your device and connect it to computer again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>frmNotePassword</name>
    <message>
        <source>What is note password?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When you are done with your note, click &quot;Lock Note&quot; option, and you&apos;ll be asked a password to lock this note.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Still have more questions about the password for encrypted notes? Click the &quot;encrypted notes&apos; password&quot; link to learn more.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>frmRecoverReview</name>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit Scanning Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scanning result overview. If you want to check the detailed information, please choose from the left list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only display the deleted item(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display the deleted item(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show by:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The filtration is empty, please reset the filter conditions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can go back and choose other modes to scan.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore to Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore to PC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover Checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover Highlighted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check Highlighted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uncheck Highlighted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uncheck All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>       Category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleted Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected backup is invalid, please choose another one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected folder is invalid, please choose another one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The previous scan is still stopping. Please try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password is incorrect, so the backup could not be decrypted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The iTunes backup file is damaged and cannot be decrypted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; has not enough space, which will cause scanning uncompleted. Please clean up &quot;%1&quot; first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some data could not be read completely because parts of the backup are damaged. What could still be read is shown.

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restored Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover from iOS Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover from iCloud Backup File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover from iTunes Backup File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to go to the main interface? The scanning will stop and scanning results will not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to go to the main interface? The current scanning results will not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to exit the program and scanning mode?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to exit?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your device is disconnected. Please reconnect your device and scan again. Would you like to re-scan?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device connected. Would you please go back and re-scan your device?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Multiple iOS devices have been detected. Since our program only supports to operate one iOS device at a time, please disconnect spare iOS device(s), and only keep connecting the one you need to operate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files filtered: %1 item(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Videos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Others</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total: %4 item(s) %3   selected: %2 item(s) %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files Filtered: %2 item(s) (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files Found: %2 item(s) (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can only restore iOS data when the scanning is completed, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can only recover iOS data when the scanning is completed, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The option is empty, please choose another one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total App</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Scanning is finish, you can preview all the existing data and lost data in your device.If you don&apos;t find the data that you looking for, you can try with other ways %1 or %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You did not choose any data of this backup, please select some data to continue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check item(s) to recover.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; cannot be created, so nothing was recovered. Please choose another output folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 file(s), %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recovery was stopped. What was written before the stop (%1) is in &quot;%2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recovery failed: %1
What was written before the failure (%2) is in &quot;%3&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No device is connected, please connect your iOS device via USB cable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scanning a device directly is not available yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your device is not in scanning mode any more. Please enter scanning mode and scan again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No device is connected. Please connect your device and scan again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data of your device could not be read. Please reconnect your device and scan again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 conversation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 conversations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk of &quot;%1&quot; is full, so the backup could not be decrypted. Free some space there and scan again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the backup&apos;s list of files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The disk of &quot;%1&quot; is full, so the scan could not read everything. Free some space there and scan again. Missing:

%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore iOS data</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1: %n file(s) missing</source>
        <translation>
            <numerusform>%1: %n file missing</numerusform>
            <numerusform>%1: %n files missing</numerusform>
        </translation>
    </message>
    <message>
        <source>Some files that the backup&apos;s file list names are not in the backup folder, so these kinds may lack data:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The backup folder is an incomplete copy (%1 missing): files that its file list names are not in the folder, so these kinds may lack data:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The scan was stopped before it ended: the counts show only what it found until then.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some data could not be read completely because another program was using these files of the backup. Close any program that may be using the backup and scan again. What could be read is shown.

%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>frmRecoverStartup</name>
    <message>
        <source>&lt;a href=&quot;%1&quot; style=&quot;color:%2&quot;&gt;To view and scan the previously downloaded iCloud backup file&amp;gt;&amp;gt;&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. &lt;font color =&apos;%1&apos;&gt;Please don&apos;t connect your device during the recovery&lt;/font&gt;, in order to avoid the iCloud backup file being updated or modified.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot; style=&quot;color:%2&quot;&gt;Sign Out&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Required</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n backup folder(s) could not be opened:</source>
        <translation>
            <numerusform>%n backup folder could not be opened:</numerusform>
            <numerusform>%n backup folders could not be opened:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>(and %n more, named in the log)</source>
        <translation>
            <numerusform>(and %n more, named in the log)</numerusform>
            <numerusform>(and %n more, named in the log)</numerusform>
        </translation>
    </message>
    <message>
        <source>Please connect your iOS device to computer via USB cable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For the device that is running iOS 7 or above version, you need to click &quot;Trust&quot; on your device. Please follow the instruction below.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. If your device is locked, please enter passcode to unlock it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. Select </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> on the device&apos;s screen </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If scanning failed, please try to reconnect your device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose your device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. We fully respect your privacy. We NEVER record your Apple account info or content at any time during your sessions. For more details, please visit our &lt;a href=&quot;%1&quot; style=&quot;color:%2&quot;&gt;Privacy Policy&lt;/a&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot; style=&quot;color:%2&quot;&gt;Forgot Apple ID or Password?&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot; style=&quot;color:%2&quot;&gt;&amp;lt;&amp;lt;Back to Standard Mode&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;span&gt;1. Download the latest version of iTunes from &lt;a href=&quot;%2&quot;&gt;&lt;span style=&quot;color: %1;&quot;&gt;Apple official website&lt;/span&gt;&lt;/a&gt;.&lt;/span&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;span style=&quot;color: %1;&quot;&gt;(Recommend)&lt;/span&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please download the latest version of plugin to enter the %1 device scanning mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please download a plugin to enter the %1 device scanning mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> keep your device unlock.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For the device that is running iOS 7 or above version, you need to click &quot;Trust&quot; on your %1. Please follow the instruction below.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. If your %1 is locked, please enter passcode to unlock it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. Select %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> on the %1&apos;s screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If scanning failed, please try to reconnect your %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> keep your %1 unlock.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Multiple iOS devices have been detected. Since our program only supports to operate one iOS device at a time, please disconnect spare iOS device(s), and only keep connecting the one you need to operate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to exit? This will terminate the current task.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure to exit?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you cancel the download process?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit process will likely lead to brick your device, you confirm the exit?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to go to the main interface? The process of analyzing will be stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to go to the main interface? The process of downloading will be stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to go to the main interface? The process of fixing will be stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latest Backup Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No relevant iTunes backup file found!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select iTunes backup file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to stop analyzing?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to analysis. Please reconnect your device and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to analysis. Device disconnected. Please reconnect your device to your computer and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to analysis. Would you like to try another mode?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 can safely fix the following issues without any data loss.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p class=&quot;txtmargin&quot;&gt;Device connected, please click the Start Scan&lt;/p&gt;
&lt;p class=&quot;txtmargin&quot;&gt;button to scan and recover deleted &lt;span class=&quot;txtcolor&quot;&gt;text messages, contacts&lt;/span&gt;, etc.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; has not enough space, which will cause the failure of scanning. Please clean up &quot;%1&quot; first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No device is connected. Please connect your device and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your device could not be restarted.
Please try to:
Hold Home and Power button at the same time till the Apple logo appears.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; has not enough space, which will cause the failure of downloading plugin. Please clean up &quot;%1&quot; first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download completed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to download. Would you like to try other scanning mode?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The scanning-mode plugin cannot be downloaded: this edition of the program does not say where to get it. Please use the standard mode instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incomplete copy of a backup: %1 missing</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>frmiTunesPassword</name>
    <message>
        <source>What is iTunes backup password? </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When you back up iOS device on this computer, iTunes offers you &quot;Encrypt backup&quot; option, where a password is needed to protect your backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Still have more questions about the password for iTunes? Click the &quot;iTunes backup password&quot; link to learn more.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>frmnolocalbackup</name>
    <message>
        <source>No backup file is found! Try iOS Data Backup first or select backup manually.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CallHistoryCollector</name>
    <message>
        <source>Outgoing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incoming</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FaceTime Video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FaceTime Audio</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RecommendHelper</name>
    <message>
        <source>The page could not be opened: no web browser answered on this computer. You can open this address in a browser:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
