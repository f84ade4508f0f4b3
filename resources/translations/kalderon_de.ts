<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DlgFeedback</name>
    <message>
        <source>How do you like this program?</source>
        <translation>Wie gefällt Ihnen dieses Programm?</translation>
    </message>
    <message>
        <source>Your feedback:</source>
        <translation>Ihr Feedback:</translation>
    </message>
</context>
<context>
    <name>FrameworkExt</name>
    <message>
        <source>Version: %1</source>
        <translation>Version: %1</translation>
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
        <translation>Größe:</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>Date taken:</source>
        <translation>Aufnahmedatum:</translation>
    </message>
    <message>
        <source>Place taken:</source>
        <translation>Aufnahmeort:</translation>
    </message>
    <message>
        <source>Camera model:</source>
        <translation>Kameramodell:</translation>
    </message>
</context>
<context>
    <name>FrmStartupMain</name>
    <message>
        <source>Feature</source>
        <translation>Funktionen</translation>
    </message>
    <message>
        <source>Safely and professionaly recover deleted/lost data from iPhone/iPad/iPod.</source>
        <translation>Gelöschte oder verlorene Daten von iPhone/iPad/iPod sicher und professionell wiederherstellen.</translation>
    </message>
    <message>
        <source>Professional iOS system recovery for iPhone/iPad/iPod.</source>
        <translation>Professionelle iOS-Systemreparatur für iPhone/iPad/iPod.</translation>
    </message>
    <message>
        <source>Back up any popular iOS data and restore data to iPhone/iPad/iPod/PC.</source>
        <translation>Gängige iOS-Daten sichern und auf iPhone/iPad/iPod/PC wiederherstellen.</translation>
    </message>
    <message>
        <source>More</source>
        <translation>Mehr</translation>
    </message>
</context>
<context>
    <name>JxMainWindowBase</name>
    <message>
        <source>Online Help</source>
        <translation>Online-Hilfe</translation>
    </message>
    <message>
        <source>Home Page</source>
        <translation>Startseite</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Nach Updates suchen...</translation>
    </message>
    <message>
        <source>Buy Now</source>
        <translation>Jetzt kaufen</translation>
    </message>
    <message>
        <source>Register...</source>
        <translation>Registrieren...</translation>
    </message>
    <message>
        <source>Open Log Folder</source>
        <translation>Protokollordner öffnen</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Contact Support</source>
        <translation>Support kontaktieren</translation>
    </message>
    <message>
        <source>FAQ</source>
        <translation>FAQ</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Über...</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maximieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Skins</source>
        <translation>Designs</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
</context>
<context>
    <name>Kalderon</name>
    <message>
        <source>%1 is running. Please close this program if you want to run %2.</source>
        <translation>%1 läuft. Bitte schließen Sie dieses Programm, wenn Sie %2 ausführen möchten.</translation>
    </message>
</context>
<context>
    <name>Kalderon_Main</name>
    <message>
        <source>Loading language...</source>
        <translation>Sprache wird geladen...</translation>
    </message>
    <message>
        <source>Copyright © %1 %2. All rights reserved.</source>
        <translation>Copyright © %1 %2. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Framework initializing...</source>
        <translation>Framework wird initialisiert...</translation>
    </message>
    <message>
        <source>Loading skin...</source>
        <translation>Design wird geladen...</translation>
    </message>
    <message>
        <source>Preparing main window...</source>
        <translation>Hauptfenster wird vorbereitet...</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Dropdown</source>
        <translation>Menü</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message>
        <source>To avoid data overwriting by iTunes synchronization, you can not start iTunes while program is running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>K</source>
        <translation>K</translation>
    </message>
    <message>
        <source>M</source>
        <translation>M</translation>
    </message>
    <message>
        <source>G</source>
        <translation>G</translation>
    </message>
    <message>
        <source>T</source>
        <translation>T</translation>
    </message>
    <message>
        <source>P</source>
        <translation>P</translation>
    </message>
    <message>
        <source>E</source>
        <translation>E</translation>
    </message>
    <message>
        <source>Z</source>
        <translation>Z</translation>
    </message>
    <message>
        <source>Y</source>
        <translation>Y</translation>
    </message>
</context>
<context>
    <name>MainWindowBase</name>
    <message>
        <source>Menu</source>
        <translation>Menü</translation>
    </message>
    <message>
        <source>Find us on Facebook</source>
        <translation>Besuchen Sie uns auf Facebook</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>Please restart the program to apply your changes.</source>
        <translation>Bitte starten Sie das Programm neu, um die Änderungen zu übernehmen.</translation>
    </message>
</context>
<context>
    <name>UICommonUtils</name>
    <message>
        <source>Velmor_win_Recover</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmor_win_Fix</source>
        <translation>Systemreparatur</translation>
    </message>
    <message>
        <source>Velmor_win_Backup</source>
        <translation>Sichern &amp; Wiederherstellen</translation>
    </message>
    <message>
        <source>Torvik_win_Recover</source>
        <translation>Datenrettung</translation>
    </message>
    <message>
        <source>Torvik_win_Fix</source>
        <translation>Systemreparatur</translation>
    </message>
    <message>
        <source>Torvik_win_Backup</source>
        <translation>Sichern &amp; Wiederherstellen</translation>
    </message>
    <message>
        <source>Lumera_win_Recover</source>
        <translation>Datenrettung</translation>
    </message>
    <message>
        <source>Lumera_win_Fix</source>
        <translation>Systemreparatur</translation>
    </message>
    <message>
        <source>Lumera_win_Backup</source>
        <translation>Sichern &amp; Wiederherstellen</translation>
    </message>
    <message>
        <source>Zandor_win_Recover</source>
        <translation>Datenrettung</translation>
    </message>
    <message>
        <source>Zandor_win_Fix</source>
        <translation>Systemreparatur</translation>
    </message>
    <message>
        <source>Zandor_win_Backup</source>
        <translation>Sichern &amp; Wiederherstellen</translation>
    </message>
    <message>
        <source>Pellix_win_Recover</source>
        <translation>Datenrettung</translation>
    </message>
    <message>
        <source>Pellix_win_Fix</source>
        <translation>Systemreparatur</translation>
    </message>
    <message>
        <source>Pellix_win_Backup</source>
        <translation>Sichern &amp; Wiederherstellen</translation>
    </message>
    <message>
        <source>Corvane_win_Recover</source>
        <translation>Datenrettung</translation>
    </message>
    <message>
        <source>Corvane_win_Fix</source>
        <translation>Systemreparatur</translation>
    </message>
    <message>
        <source>Corvane_win_Backup</source>
        <translation>Sichern &amp; Wiederherstellen</translation>
    </message>
    <message>
        <source>Device Name:</source>
        <translation>Gerätename:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Typ:</translation>
    </message>
    <message>
        <source>iOS Version:</source>
        <translation>iOS-Version:</translation>
    </message>
    <message>
        <source>Serial Number:</source>
        <translation>Seriennummer:</translation>
    </message>
    <message>
        <source>Latest Backup Date: %1</source>
        <translation>Letzte Sicherung: %1</translation>
    </message>
</context>
<context>
    <name>VqBackup</name>
    <message>
        <source>Camera Roll</source>
        <translation>Aufnahmen</translation>
    </message>
    <message>
        <source>Photo Stream</source>
        <translation>Fotostream</translation>
    </message>
    <message>
        <source>Photo Library</source>
        <translation>Fotomediathek</translation>
    </message>
    <message>
        <source>App Photos</source>
        <translation>App-Fotos</translation>
    </message>
    <message>
        <source>App Videos</source>
        <translation>App-Videos</translation>
    </message>
    <message>
        <source>App Audio</source>
        <translation>App-Audio</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>Nachrichten</translation>
    </message>
    <message>
        <source>Message Attachments</source>
        <translation>Nachrichtenanhänge</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Kontakte</translation>
    </message>
    <message>
        <source>Call History</source>
        <translation>Anrufliste</translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation>Voicemail</translation>
    </message>
    <message>
        <source>WhatsApp</source>
        <translation>WhatsApp</translation>
    </message>
    <message>
        <source>WhatsApp Attachments</source>
        <translation>WhatsApp-Anhänge</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notizen</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Kalender</translation>
    </message>
    <message>
        <source>Reminders</source>
        <translation>Erinnerungen</translation>
    </message>
    <message>
        <source>Voice Memos</source>
        <translation>Sprachmemos</translation>
    </message>
    <message>
        <source>Safari Bookmarks</source>
        <translation>Safari-Lesezeichen</translation>
    </message>
    <message>
        <source>Safari History</source>
        <translation>Safari-Verlauf</translation>
    </message>
    <message>
        <source>App Documents</source>
        <translation>App-Dokumente</translation>
    </message>
    <message>
        <source>Media</source>
        <translation>Medien</translation>
    </message>
    <message>
        <source>Messages &amp; Contacts</source>
        <translation>Nachrichten &amp; Kontakte</translation>
    </message>
    <message>
        <source>Memos &amp; Others</source>
        <translation>Notizen &amp; Weiteres</translation>
    </message>
</context>
<context>
    <name>VqData</name>
    <message>
        <source>Contact</source>
        <translation>Kontakt</translation>
    </message>
    <message>
        <source>Last Message</source>
        <translation>Letzte Nachricht</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Firma</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Nummer</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>Land</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Erstellt</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Geändert</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Content</source>
        <translation>Inhalt</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Beginn</translation>
    </message>
    <message>
        <source>End</source>
        <translation>Ende</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notizen</translation>
    </message>
    <message>
        <source>Due</source>
        <translation>Fällig</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorität</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Erledigt</translation>
    </message>
    <message>
        <source>List</source>
        <translation>Liste</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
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
        <translation>Für diese Datei gibt es keine Vorschau. Bitte stellen Sie sie wieder her, um sie anzusehen.</translation>
    </message>
    <message>
        <source>Show detailed info.</source>
        <translation>Details anzeigen.</translation>
    </message>
</context>
<context>
    <name>VqSMSChat</name>
    <message>
        <source>You</source>
        <translation>Sie</translation>
    </message>
    <message>
        <source>%1 named the conversation &quot;%2&quot;</source>
        <translation>%1 hat die Unterhaltung „%2“ genannt</translation>
    </message>
    <message>
        <source>%1 added %2 to the conversation</source>
        <translation>%1 hat %2 zur Unterhaltung hinzugefügt</translation>
    </message>
    <message>
        <source>%1 left the conversation</source>
        <translation>%1 hat die Unterhaltung verlassen</translation>
    </message>
    <message>
        <source>%1 removed %2 from the conversation</source>
        <translation>%1 hat %2 aus der Unterhaltung entfernt</translation>
    </message>
</context>
<context>
    <name>VqTableModel</name>
    <message>
        <source>Locked</source>
        <translation>Gesperrt</translation>
    </message>
</context>
<context>
    <name>dlgPreference</name>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>Output Folder:</source>
        <translation>Ausgabeordner:</translation>
    </message>
    <message>
        <source>Select Output Folder</source>
        <translation>Ausgabeordner wählen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Automatically open the output folder after recovery</source>
        <translation>Ausgabeordner nach der Wiederherstellung automatisch öffnen</translation>
    </message>
    <message>
        <source>Backup</source>
        <translation>Sicherung</translation>
    </message>
    <message>
        <source>Backup Folder:</source>
        <translation>Sicherungsordner:</translation>
    </message>
    <message>
        <source>Update Settings</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>Check for Updates Automatically</source>
        <translation>Automatisch nach Updates suchen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Standard wiederherstellen</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not writable. Please select another one.</source>
        <translation>„%1“ ist nicht beschreibbar. Bitte wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>Select a path to save the recovered files.</source>
        <translation>Ordner für die wiederhergestellten Dateien wählen.</translation>
    </message>
    <message>
        <source>Select a path to save the backup files.</source>
        <translation>Ordner für die Sicherungsdateien wählen.</translation>
    </message>
    <message>
        <source>You have changed some settings. Do you want to save the changes before exiting?</source>
        <translation>Sie haben Einstellungen geändert. Möchten Sie die Änderungen vor dem Schließen speichern?</translation>
    </message>
</context>
<context>
    <name>dlgPreviewImage</name>
    <message>
        <source>Photo Viewer</source>
        <translation>Fotoanzeige</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Rotate Counterclockwise</source>
        <translation>Gegen den Uhrzeigersinn drehen</translation>
    </message>
    <message>
        <source>Rotate Clockwise</source>
        <translation>Im Uhrzeigersinn drehen</translation>
    </message>
</context>
<context>
    <name>frmRecoverStartup</name>
    <message>
        <source>More Tools</source>
        <translation>Weitere Werkzeuge</translation>
    </message>
</context>
</TS>
