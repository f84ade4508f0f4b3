<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>DlgFeedback</name>
    <message>
        <source>How do you like this program?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your feedback:</source>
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
        <source>Safely and professionaly recover deleted/lost data from iPhone/iPad/iPod.</source>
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
</context>
<context>
    <name>frmRecoverStartup</name>
    <message>
        <source>More Tools</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
