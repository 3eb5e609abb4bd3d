<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>app::TAppJobHandler</name>
    <message>
        <source> LOOKING AT THE DISC </source>
        <translation> DISC WIRD GEPRÜFT </translation>
    </message>
    <message>
        <source> IMPORTING SESSION </source>
        <translation> SITZUNG WIRD IMPORTIERT </translation>
    </message>
    <message>
        <source> ADDING FILES </source>
        <translation> DATEIEN WERDEN HINZUGEFÜGT </translation>
    </message>
    <message>
        <source> GEN. SM. REF </source>
        <translation> GLEICHE DATEIEN WERDEN GESUCHT </translation>
    </message>
    <message>
        <source> CHECKING NAMES </source>
        <translation> NAMEN WERDEN GEPRÜFT </translation>
    </message>
    <message>
        <source> PREPARING </source>
        <translation> VORBEREITUNG </translation>
    </message>
    <message>
        <source>Insert a disc into %1.</source>
        <translation>Legen Sie eine Disc in %1 ein.</translation>
    </message>
    <message>
        <source>The drive says: %1</source>
        <translation>Das Laufwerk meldet: %1</translation>
    </message>
    <message>
        <source>The disc holds %1 of data, which burning overwrites.</source>
        <translation>Die Disc enthält %1 Daten, die beim Brennen überschrieben werden.</translation>
    </message>
    <message>
        <source>Overwrite the data on the disc?</source>
        <translation>Die Daten auf der Disc überschreiben?</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Überschreiben</translation>
    </message>
</context>
<context>
    <name>app::TDiscTreeModel</name>
    <message>
        <source>(no label)</source>
        <translation>(ohne Bezeichnung)</translation>
    </message>
    <message>
        <source>link</source>
        <translation>Verknüpfung</translation>
    </message>
    <message>
        <source>counting...</source>
        <translation>wird gezählt …</translation>
    </message>
    <message>
        <source>The disc as it will be written</source>
        <translation>Die Disc, wie sie geschrieben wird</translation>
    </message>
    <message>
        <source>On the disc</source>
        <translation>Auf der Disc</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>On the disc already: the recording keeps it</source>
        <translation>Schon auf der Disc: die Aufnahme behält es</translation>
    </message>
    <message>
        <source>on the disc already</source>
        <translation>schon auf der Disc</translation>
    </message>
</context>
<context>
    <name>app::TFrmInfos</name>
    <message>
        <source>Infos</source>
        <translation>Infos</translation>
    </message>
    <message>
        <source>Disc in drive:</source>
        <translation>Disc im Laufwerk:</translation>
    </message>
    <message>
        <source>Total Size:</source>
        <translation>Gesamtgröße:</translation>
    </message>
    <message>
        <source>Free size:</source>
        <translation>Freier Platz:</translation>
    </message>
    <message>
        <source>Max write speed:</source>
        <translation>Höchste Schreibgeschwindigkeit:</translation>
    </message>
    <message>
        <source>Read speed:</source>
        <translation>Lesegeschwindigkeit:</translation>
    </message>
    <message>
        <source>Write speed:</source>
        <translation>Schreibgeschwindigkeit:</translation>
    </message>
    <message>
        <source>Device Max Read Speed:</source>
        <translation>Höchste Lesegeschwindigkeit des Laufwerks:</translation>
    </message>
    <message>
        <source>Device Max Write Speed:</source>
        <translation>Höchste Schreibgeschwindigkeit des Laufwerks:</translation>
    </message>
    <message>
        <source>Device is ready and media is present</source>
        <translation>Laufwerk bereit, Medium eingelegt</translation>
    </message>
    <message>
        <source>DISC Erasable</source>
        <translation>Disc löschbar</translation>
    </message>
    <message>
        <source>DISC Writable</source>
        <translation>Disc beschreibbar</translation>
    </message>
    <message>
        <source>Test Write</source>
        <translation>Schreibsimulation</translation>
    </message>
    <message>
        <source>UNDERRUN PROTECTION</source>
        <translation>Schutz vor Pufferunterlauf</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Lesen</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Schreiben</translation>
    </message>
    <message>
        <source>%1 read</source>
        <translation>%1 lesen</translation>
    </message>
    <message>
        <source>%1 write</source>
        <translation>%1 schreiben</translation>
    </message>
</context>
<context>
    <name>app::TShellBrowser</name>
    <message>
        <source>Home (%1)</source>
        <translation>Persönlicher Ordner (%1)</translation>
    </message>
    <message>
        <source>File System (/)</source>
        <translation>Dateisystem (/)</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>Place</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>The files of the chosen folder; drag them into the compilation</source>
        <translation>Die Dateien des gewählten Ordners; ziehen Sie sie in die Zusammenstellung</translation>
    </message>
    <message>
        <source>Places</source>
        <translation>Orte</translation>
    </message>
</context>
<context>
    <name>app::TfrmBurnIso</name>
    <message>
        <source>Burn ISO Image</source>
        <translation>ISO-Abbild brennen</translation>
    </message>
    <message>
        <source>Image file</source>
        <translation>Abbilddatei</translation>
    </message>
    <message>
        <source>Checksum status</source>
        <translation>Stand der Prüfsumme</translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation>Prüfsumme</translation>
    </message>
    <message>
        <source>A checksum file (SHA256SUMS, x.iso.sha256, ...) or a digest pasted here</source>
        <translation>Eine Prüfsummendatei (SHA256SUMS, x.iso.sha256, ...) oder eine hier eingefügte Prüfsumme</translation>
    </message>
    <message>
        <source>a sums file or a pasted digest</source>
        <translation>eine Prüfsummendatei oder eine eingefügte Prüfsumme</translation>
    </message>
    <message>
        <source>C&amp;hoose Sums File...</source>
        <translation>Prüfsummendatei &amp;wählen...</translation>
    </message>
    <message>
        <source>Choose a checksum file</source>
        <translation>Eine Prüfsummendatei wählen</translation>
    </message>
    <message>
        <source>&amp;Skip the checksum check</source>
        <translation>Prüfsummenprüfung &amp;überspringen</translation>
    </message>
    <message>
        <source>Burns the image without comparing it with a published checksum</source>
        <translation>Brennt das Abbild, ohne es mit einer veröffentlichten Prüfsumme zu vergleichen</translation>
    </message>
    <message>
        <source>Checksum progress</source>
        <translation>Fortschritt der Prüfsumme</translation>
    </message>
    <message>
        <source>&amp;Burn</source>
        <translation>&amp;Brennen</translation>
    </message>
    <message>
        <source>Image:</source>
        <translation>Abbild:</translation>
    </message>
    <message>
        <source>Chec&amp;ksum:</source>
        <translation>Prüfs&amp;umme:</translation>
    </message>
    <message>
        <source>Nothing to read back after a test write.</source>
        <translation>Nach einem Testschreiben gibt es nichts zurückzulesen.</translation>
    </message>
    <message>
        <source>Choose a Checksum File</source>
        <translation>Prüfsummendatei wählen</translation>
    </message>
    <message>
        <source>Checksum files (*SUMS *.sha256 *.sha512 *.sha1 *.md5 *.txt);;All Files (*)</source>
        <translation>Prüfsummendateien (*SUMS *.sha256 *.sha512 *.sha1 *.md5 *.txt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>The image is burnt without a checksum check.</source>
        <translation>Das Abbild wird ohne Prüfsummenprüfung gebrannt.</translation>
    </message>
    <message>
        <source>This checksum cannot be used: %1</source>
        <translation>Diese Prüfsumme ist nicht verwendbar: %1</translation>
    </message>
    <message>
        <source>No checksum found beside the image: pick a sums file or paste a digest, or burn without a check.</source>
        <translation>Neben dem Abbild wurde keine Prüfsumme gefunden: Wählen Sie eine Prüfsummendatei, fügen Sie eine Prüfsumme ein oder brennen Sie ohne Prüfung.</translation>
    </message>
    <message>
        <source>%1 found beside the image: the image is checked against the %2 before burning.</source>
        <translation>%1 neben dem Abbild gefunden: Das Abbild wird vor dem Brennen gegen die %2 geprüft.</translation>
    </message>
    <message>
        <source>The image is checked against the %1 before burning.</source>
        <translation>Das Abbild wird vor dem Brennen gegen die %1 geprüft.</translation>
    </message>
    <message>
        <source>Computing the %1 of %2...</source>
        <translation>%1 von %2 wird berechnet...</translation>
    </message>
    <message>
        <source>The check was stopped; nothing was written.</source>
        <translation>Die Prüfung wurde abgebrochen; nichts wurde geschrieben.</translation>
    </message>
    <message>
        <source>The image could not be read: %1; nothing was written.</source>
        <translation>Das Abbild konnte nicht gelesen werden: %1; nichts wurde geschrieben.</translation>
    </message>
    <message>
        <source>MISMATCH - not burnt: %1 does not match the %2 (expected %3, the image has %4). The image is damaged or not the one published.</source>
        <translation>ABWEICHUNG - nicht gebrannt: %1 passt nicht zur %2 (erwartet %3, das Abbild hat %4). Das Abbild ist beschädigt oder nicht das veröffentlichte.</translation>
    </message>
    <message>
        <source>ISO IMAGE NOT BURNT: it does not match the %1.</source>
        <translation>ISO-ABBILD NICHT GEBRANNT: Es passt nicht zur %1.</translation>
    </message>
    <message>
        <source>Verified against %1.</source>
        <translation>Gegen %1 geprüft.</translation>
    </message>
    <message>
        <source>%1 matches the %2</source>
        <translation>%1 passt zur %2</translation>
    </message>
    <message>
        <source>Reading the disc back to compare it with the %1...</source>
        <translation>Die Disc wird zurückgelesen, um sie mit der %1 zu vergleichen...</translation>
    </message>
    <message>
        <source>The read-back was stopped: the disc was not checked.</source>
        <translation>Das Zurücklesen wurde abgebrochen: Die Disc wurde nicht geprüft.</translation>
    </message>
    <message>
        <source>The disc could not be checked: %1</source>
        <translation>Die Disc konnte nicht geprüft werden: %1</translation>
    </message>
    <message>
        <source>The disc does NOT match the %1: it reads back as %2.</source>
        <translation>Die Disc passt NICHT zur %1: Sie liest sich zurück als %2.</translation>
    </message>
    <message>
        <source>Disc matches %1</source>
        <translation>Disc passt zur %1</translation>
    </message>
</context>
<context>
    <name>app::TfrmCheck</name>
    <message>
        <source>Before burning</source>
        <translation>Vor dem Brennen</translation>
    </message>
    <message>
        <source>Show the short ISO 9660 names too (8.3 names older systems show)</source>
        <translation>Auch die kurzen ISO-9660-Namen zeigen (8.3-Namen, wie ältere Systeme sie zeigen)</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Burn anyway</source>
        <translation>Trotzdem brennen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Windows (Joliet) will show</source>
        <translation>Windows (Joliet) zeigt</translation>
    </message>
    <message>
        <source>Windows (Joliet) will not show</source>
        <translation>Windows (Joliet) zeigt</translation>
    </message>
    <message>
        <source>Linux and macOS (Rock Ridge) will show</source>
        <translation>Linux und macOS (Rock Ridge) zeigen</translation>
    </message>
    <message>
        <source>Linux and macOS (Rock Ridge) will not show</source>
        <translation>Linux und macOS (Rock Ridge) zeigen</translation>
    </message>
    <message>
        <source>Players and systems that read UDF will show</source>
        <translation>Abspielgeräte und Systeme, die UDF lesen, zeigen</translation>
    </message>
    <message>
        <source>Players and systems that read UDF will not show</source>
        <translation>Abspielgeräte und Systeme, die UDF lesen, zeigen</translation>
    </message>
    <message>
        <source>Old systems and players that read only ISO 9660 will show</source>
        <translation>Alte Systeme und Abspielgeräte, die nur ISO 9660 lesen, zeigen</translation>
    </message>
    <message>
        <source>Old systems and players that read only ISO 9660 will not show</source>
        <translation>Alte Systeme und Abspielgeräte, die nur ISO 9660 lesen, zeigen</translation>
    </message>
    <message>
        <source>%1 %2 in short form; the files themselves are whole.</source>
        <translation>%1 %2 in Kurzform; die Dateien selbst bleiben vollständig.</translation>
    </message>
    <message>
        <source>%1 %2 shortened or changed; the files themselves are whole.</source>
        <translation>%1 %2 gekürzt oder geändert; die Dateien selbst bleiben vollständig.</translation>
    </message>
    <message>
        <source>1 name</source>
        <translation>1 Namen</translation>
    </message>
    <message>
        <source>%1 names</source>
        <translation>%1 Namen</translation>
    </message>
    <message>
        <source>%1 will not be on the disc at all.</source>
        <translation>Überhaupt nicht auf der Disc: %1.</translation>
    </message>
    <message>
        <source>1 folder or file</source>
        <translation>1 Ordner oder Datei</translation>
    </message>
    <message>
        <source>%1 folders or files</source>
        <translation>%1 Ordner oder Dateien</translation>
    </message>
    <message>
        <source>%1 %2 (to a folder, or to what is not on the disc); views that hold links keep them.</source>
        <translation>%1 %2 nicht (Verknüpfungen auf einen Ordner oder auf etwas, das nicht auf der Disc ist); Ansichten, die Verknüpfungen fassen, behalten sie.</translation>
    </message>
    <message>
        <source>1 symbolic link</source>
        <translation>1 symbolische Verknüpfung</translation>
    </message>
    <message>
        <source>%1 symbolic links</source>
        <translation>%1 symbolische Verknüpfungen</translation>
    </message>
    <message>
        <source>The disc cannot be made: %1</source>
        <translation>Die Disc kann nicht erstellt werden: %1</translation>
    </message>
    <message>
        <source>The files do not fit on the disc.</source>
        <translation>Die Dateien passen nicht auf die Disc.</translation>
    </message>
    <message>
        <source>Not every computer will see the disc as your compilation is:</source>
        <translation>Nicht jeder Computer wird die Disc so sehen, wie Ihre Zusammenstellung ist:</translation>
    </message>
    <message>
        <source>Burn anyway?</source>
        <translation>Trotzdem brennen?</translation>
    </message>
    <message>
        <source>ISO 9660: short 8.3 names where needed, as expected (tick the box below to list them)</source>
        <translation>ISO 9660: kurze 8.3-Namen, wo nötig, wie erwartet (zum Auflisten das Kästchen unten ankreuzen)</translation>
    </message>
    <message>
        <source>Burn without them</source>
        <translation>Ohne sie brennen</translation>
    </message>
    <message>
        <source>%1 of the compilation cannot be put on the disc, so the disc would not hold everything you gave. Burn without them?</source>
        <translation>Folgendes aus der Zusammenstellung kann nicht auf die Disc: %1. Die Disc enthielte also nicht alles, was Sie angegeben haben. Ohne sie brennen?</translation>
    </message>
    <message>
        <source>cannot keep (already on the disc): </source>
        <translation>kann nicht bleiben (schon auf der Disc): </translation>
    </message>
    <message>
        <source>left out: </source>
        <translation>ausgelassen: </translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Zusammenfassung</translation>
    </message>
    <message>
        <source>Findings</source>
        <translation>Befunde</translation>
    </message>
</context>
<context>
    <name>app::TfrmDiscJob</name>
    <message>
        <source>Save Disc as Image</source>
        <translation>Disc als Abbild speichern</translation>
    </message>
    <message>
        <source>Copy Disc</source>
        <translation>Disc kopieren</translation>
    </message>
    <message>
        <source>Source drive</source>
        <translation>Quelllaufwerk</translation>
    </message>
    <message>
        <source>The drive holding the disc to read</source>
        <translation>Das Laufwerk mit der zu lesenden Disc</translation>
    </message>
    <message>
        <source>S&amp;ource drive:</source>
        <translation>&amp;Quelllaufwerk:</translation>
    </message>
    <message>
        <source>Image file</source>
        <translation>Abbilddatei</translation>
    </message>
    <message>
        <source>The ISO image file the disc is read into</source>
        <translation>Die ISO-Abbilddatei, in die die Disc gelesen wird</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>D&amp;urchsuchen...</translation>
    </message>
    <message>
        <source>Choose the image file</source>
        <translation>Die Abbilddatei wählen</translation>
    </message>
    <message>
        <source>&amp;Image file:</source>
        <translation>Abbild&amp;datei:</translation>
    </message>
    <message>
        <source>Target drive</source>
        <translation>Ziellaufwerk</translation>
    </message>
    <message>
        <source>The drive that records the copy; the source drive itself asks for a blank disc after the read</source>
        <translation>Das Laufwerk, das die Kopie aufnimmt; das Quelllaufwerk selbst verlangt nach dem Lesen eine leere Disc</translation>
    </message>
    <message>
        <source>&amp;Target drive:</source>
        <translation>&amp;Ziellaufwerk:</translation>
    </message>
    <message>
        <source>Retries</source>
        <translation>Wiederholungen</translation>
    </message>
    <message>
        <source>Further tries of a sector that does not read</source>
        <translation>Weitere Versuche für einen Sektor, der sich nicht lesen lässt</translation>
    </message>
    <message>
        <source>&amp;Retries per sector:</source>
        <translation>&amp;Wiederholungen je Sektor:</translation>
    </message>
    <message>
        <source>I&amp;gnore read errors (record unreadable sectors as zeros)</source>
        <translation>Lesefehler &amp;ignorieren (unlesbare Sektoren als Nullen aufnehmen)</translation>
    </message>
    <message>
        <source>Without it, a source with sectors that cannot be read is not copied</source>
        <translation>Ohne diese Wahl wird eine Quelle mit unlesbaren Sektoren nicht kopiert</translation>
    </message>
    <message>
        <source>Sectors that cannot be read are zero-filled and listed in a map beside the image; saving again to the same file reads only those.</source>
        <translation>Unlesbare Sektoren werden mit Nullen gefüllt und in einer Liste neben dem Abbild vermerkt; erneutes Speichern in dieselbe Datei liest nur diese.</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Progress details</source>
        <translation>Einzelheiten zum Fortschritt</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Bericht</translation>
    </message>
    <message>
        <source>How the job ended: bad sectors, the files they hit, the SHA-256</source>
        <translation>Wie der Vorgang endete: fehlerhafte Sektoren, die betroffenen Dateien, die SHA-256</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>S&amp;peichern</translation>
    </message>
    <message>
        <source>Cop&amp;y</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>ISO9660 Image Files (*.iso)</source>
        <translation>ISO-9660-Abbilddateien (*.iso)</translation>
    </message>
    <message>
        <source>The drives are busy with another job: wait for its end.</source>
        <translation>Die Laufwerke sind mit einem anderen Vorgang beschäftigt: Warten Sie sein Ende ab.</translation>
    </message>
    <message>
        <source>There is no drive to read from.</source>
        <translation>Es gibt kein Laufwerk zum Lesen.</translation>
    </message>
    <message>
        <source>Choose the image file to save the disc into.</source>
        <translation>Wählen Sie die Abbilddatei, in die die Disc gespeichert wird.</translation>
    </message>
    <message>
        <source>Recording the copy: %1 of %2 MB</source>
        <translation>Die Kopie wird aufgenommen: %1 von %2 MB</translation>
    </message>
    <message>
        <source>Read %1 of %2 MB</source>
        <translation>%1 von %2 MB gelesen</translation>
    </message>
    <message>
        <source>Nothing copied: %1; nothing was read.</source>
        <translation>Nichts kopiert: %1; nichts wurde gelesen.</translation>
    </message>
    <message>
        <source>The disc could not be read: %1</source>
        <translation>Die Disc konnte nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>Nothing copied: %1</source>
        <translation>Nichts kopiert: %1</translation>
    </message>
    <message>
        <source>The copy was aborted while reading; nothing was written.</source>
        <translation>Die Kopie wurde beim Lesen abgebrochen; nichts wurde geschrieben.</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>und %1 weitere</translation>
    </message>
    <message>
        <source>  and %1 more runs</source>
        <translation>  und %1 weitere Bereiche</translation>
    </message>
    <message>
        <source>Reading was aborted: %1 is partial and %2 lists what is missing; save to the same file again to go on from there.</source>
        <translation>Das Lesen wurde abgebrochen: %1 ist unvollständig und %2 listet, was fehlt; speichern Sie erneut in dieselbe Datei, um dort fortzufahren.</translation>
    </message>
    <message>
        <source>Read %1 (%2 sectors from sector %3) into %4.</source>
        <translation>%1 (%2 Sektoren ab Sektor %3) in %4 gelesen.</translation>
    </message>
    <message>
        <source>The image is incomplete on purpose: %1 lists the sectors missing; saving to the same file again tries them again.</source>
        <translation>Das Abbild ist absichtlich unvollständig: %1 listet die fehlenden Sektoren; erneutes Speichern in dieselbe Datei versucht sie noch einmal.</translation>
    </message>
    <message>
        <source>The source disc is read. Take it out, put a blank disc into the drive and close the tray.</source>
        <translation>Die Quell-Disc ist gelesen. Nehmen Sie sie heraus, legen Sie eine leere Disc ein und schließen Sie die Schublade.</translation>
    </message>
    <message>
        <source>Write the Copy</source>
        <translation>Kopie schreiben</translation>
    </message>
    <message>
        <source>No blank disc was put in; nothing was written.</source>
        <translation>Es wurde keine leere Disc eingelegt; nichts wurde geschrieben.</translation>
    </message>
    <message>
        <source>Nothing written: %1.</source>
        <translation>Nichts geschrieben: %1.</translation>
    </message>
    <message>
        <source>The copy could not be recorded now: the drive is busy.</source>
        <translation>Die Kopie konnte jetzt nicht aufgenommen werden: Das Laufwerk ist beschäftigt.</translation>
    </message>
    <message>
        <source>The copy failed: the main window&apos;s log says why.</source>
        <translation>Die Kopie ist fehlgeschlagen: Das Protokoll des Hauptfensters nennt den Grund.</translation>
    </message>
    <message>
        <source>Disc copied: %1, verified.</source>
        <translation>Disc kopiert: %1, überprüft.</translation>
    </message>
    <message>
        <source>Unreadable sectors recorded as zeros:</source>
        <translation>Als Nullen aufgenommene unlesbare Sektoren:</translation>
    </message>
    <message>
        <source>bad sectors: %1</source>
        <translation>fehlerhafte Sektoren: %1</translation>
    </message>
    <message>
        <source>Sectors of the source that cannot be read: %1; nothing was written.</source>
        <translation>Unlesbare Sektoren der Quelle: %1; nichts wurde geschrieben.</translation>
    </message>
    <message>
        <source>Sectors that could not be read, zero-filled in the image: %1</source>
        <translation>Unlesbare Sektoren, im Abbild mit Nullen gefüllt: %1</translation>
    </message>
</context>
<context>
    <name>app::TfrmInfo</name>
    <message>
        <source>Ombrel CD DVD Burner</source>
        <translation>Ombrel CD/DVD-Brenner</translation>
    </message>
    <message>
        <source>Data discs on CD, DVD and BD, or ISO image files</source>
        <translation>Daten-Discs auf CD, DVD und BD oder ISO-Abbilddateien</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Picture of a disc; a click closes the window</source>
        <translation>Bild einer Disc; ein Klick schließt das Fenster</translation>
    </message>
    <message>
        <source>Opens Ombrel&apos;s web site</source>
        <translation>Öffnet Ombrels Website</translation>
    </message>
</context>
<context>
    <name>app::TfrmMain</name>
    <message>
        <source> IDLE </source>
        <translation> BEREIT </translation>
    </message>
    <message>
        <source> WRITING </source>
        <translation> SCHREIBEN </translation>
    </message>
    <message>
        <source> ERASING </source>
        <translation> LÖSCHEN </translation>
    </message>
    <message>
        <source> BACKGROUND FORMAT </source>
        <translation> HINTERGRUNDFORMATIERUNG </translation>
    </message>
    <message>
        <source> CLOSING TRACK </source>
        <translation> SPUR WIRD ABGESCHLOSSEN </translation>
    </message>
    <message>
        <source> CLOSING DISC </source>
        <translation> DISC WIRD ABGESCHLOSSEN </translation>
    </message>
    <message>
        <source> PREPARING </source>
        <translation> VORBEREITUNG </translation>
    </message>
    <message>
        <source> ABORTING </source>
        <translation> ABBRUCH </translation>
    </message>
    <message>
        <source> IMPORTING SESSION </source>
        <translation> SITZUNG WIRD IMPORTIERT </translation>
    </message>
    <message>
        <source> BURN ERROR: ABORTING </source>
        <translation> BRENNFEHLER: ABBRUCH </translation>
    </message>
    <message>
        <source> VERIFYING </source>
        <translation> ÜBERPRÜFUNG </translation>
    </message>
    <message>
        <source> GEN. SM. REF </source>
        <translation> GLEICHE DATEIEN WERDEN GESUCHT </translation>
    </message>
    <message>
        <source> STATE %1 </source>
        <translation> ZUSTAND %1 </translation>
    </message>
    <message>
        <source>%1x, %2 MB/s, %3 left</source>
        <translation>%1x, %2 MB/s, noch %3</translation>
    </message>
    <message>
        <source>Ombrel CD/DVD Burner </source>
        <translation>Ombrel CD/DVD-Brenner </translation>
    </message>
    <message>
        <source>Burn ISO</source>
        <translation>ISO brennen</translation>
    </message>
    <message>
        <source>ISO9660 Image Files (*.iso *.ISO)</source>
        <translation>ISO-9660-Abbilddateien (*.iso *.ISO)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Save as ISO Image</source>
        <translation>Als ISO-Abbild speichern</translation>
    </message>
    <message>
        <source>Iso  Files ( *.iso )</source>
        <translation>ISO-Dateien ( *.iso )</translation>
    </message>
    <message>
        <source>Drive : </source>
        <translation>Laufwerk: </translation>
    </message>
    <message>
        <source>Load Tray</source>
        <translation>Schublade einfahren</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Einfahren</translation>
    </message>
    <message>
        <source>Eject Media</source>
        <translation>Medium auswerfen</translation>
    </message>
    <message>
        <source>Eject</source>
        <translation>Auswerfen</translation>
    </message>
    <message>
        <source>Erase Disc</source>
        <translation>Disc löschen</translation>
    </message>
    <message>
        <source>Erase</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Media Infos</source>
        <translation>Medieninfos</translation>
    </message>
    <message>
        <source>Infos</source>
        <translation>Infos</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>About this program</source>
        <translation>Über dieses Programm</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Generate Smart References</source>
        <translation>Gleiche Dateien nur einmal speichern</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Allows you to burn ISO files to disc</source>
        <translation>Brennt eine ISO-Datei auf eine Disc</translation>
    </message>
    <message>
        <source>Burn</source>
        <translation>Brennen</translation>
    </message>
    <message>
        <source>Burn Disc</source>
        <translation>Disc brennen</translation>
    </message>
    <message>
        <source>Drag and drop files here:</source>
        <translation>Dateien hierher ziehen:</translation>
    </message>
    <message>
        <source>Clear All</source>
        <translation>Alle entfernen</translation>
    </message>
    <message>
        <source>Clear Compilation</source>
        <translation>Zusammenstellung leeren</translation>
    </message>
    <message>
        <source>The compilation against the room on the disc</source>
        <translation>Die Zusammenstellung im Vergleich zum Platz auf der Disc</translation>
    </message>
    <message>
        <source>Disc &amp;label:</source>
        <translation>Disc-&amp;Bezeichnung:</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>Hinz&amp;ufügen</translation>
    </message>
    <message>
        <source>Add the files and folders selected in the browser (Insert)</source>
        <translation>Die im Dateibrowser gewählten Dateien und Ordner hinzufügen (Einfg)</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>Remove the selected entries from the compilation (Delete)</source>
        <translation>Die gewählten Einträge aus der Zusammenstellung entfernen (Entf)</translation>
    </message>
    <message>
        <source>View style</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <source>Icons</source>
        <translation>Symbole</translation>
    </message>
    <message>
        <source>List</source>
        <translation>Liste</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>SmallIcons</source>
        <translation>Kleine Symbole</translation>
    </message>
    <message>
        <source>The speed as a multiple of 1x and in MB/s</source>
        <translation>Die Geschwindigkeit als Vielfaches von 1x und in MB/s</translation>
    </message>
    <message>
        <source>Measured write speed</source>
        <translation>Gemessene Schreibgeschwindigkeit</translation>
    </message>
    <message>
        <source>IDLE : </source>
        <translation>BEREIT: </translation>
    </message>
    <message>
        <source>Image cache: data read ahead from the files</source>
        <translation>Abbild-Cache: im Voraus aus den Dateien gelesene Daten</translation>
    </message>
    <message>
        <source>Drive buffer: data the drive holds before it writes</source>
        <translation>Laufwerkspuffer: Daten, die das Laufwerk vor dem Schreiben vorhält</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Cache</source>
        <translation>Cache</translation>
    </message>
    <message>
        <source>Buffer</source>
        <translation>Puffer</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Open Compilation...</source>
        <translation>Zusammenstellung ö&amp;ffnen...</translation>
    </message>
    <message>
        <source>&amp;Save Compilation...</source>
        <translation>Zusammenstellung &amp;speichern...</translation>
    </message>
    <message>
        <source>Add &amp;Files...</source>
        <translation>&amp;Dateien hinzufügen...</translation>
    </message>
    <message>
        <source>Add F&amp;older...</source>
        <translation>&amp;Ordner hinzufügen...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Disc</source>
        <translation>D&amp;isc</translation>
    </message>
    <message>
        <source>Choose &amp;Drive</source>
        <translation>Lauf&amp;werk wählen</translation>
    </message>
    <message>
        <source>&amp;Burn</source>
        <translation>&amp;Brennen</translation>
    </message>
    <message>
        <source>Burn &amp;ISO Image...</source>
        <translation>&amp;ISO-Abbild brennen...</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Load Tray</source>
        <translation>Schublade &amp;einfahren</translation>
    </message>
    <message>
        <source>&amp;Eject</source>
        <translation>A&amp;uswerfen</translation>
    </message>
    <message>
        <source>E&amp;rase Disc...</source>
        <translation>Disc &amp;löschen...</translation>
    </message>
    <message>
        <source>&amp;Media Infos</source>
        <translation>&amp;Medieninfos</translation>
    </message>
    <message>
        <source>&amp;Options...</source>
        <translation>&amp;Optionen...</translation>
    </message>
    <message>
        <source>&amp;Compilation</source>
        <translation>&amp;Zusammenstellung</translation>
    </message>
    <message>
        <source>&amp;Add Selected Files</source>
        <translation>Gewählte Dateien &amp;hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Undo Remove</source>
        <translation>Entfernen &amp;rückgängig machen</translation>
    </message>
    <message>
        <source>&amp;Clear All</source>
        <translation>&amp;Alle entfernen</translation>
    </message>
    <message>
        <source>Open &amp;Containing Folder</source>
        <translation>Enthaltenden &amp;Ordner öffnen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <translation>Enthaltenden Ordner öffnen</translation>
    </message>
    <message>
        <source>The compilation could not be saved.</source>
        <translation>Die Zusammenstellung konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>The compilation could not be opened.</source>
        <translation>Die Zusammenstellung konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Add Files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Add Folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message>
        <source>Ombrel compilations (*.ombrel);;All Files (*)</source>
        <translation>Ombrel-Zusammenstellungen (*.ombrel);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Save Compilation</source>
        <translation>Zusammenstellung speichern</translation>
    </message>
    <message>
        <source>Open Compilation</source>
        <translation>Zusammenstellung öffnen</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>Max.</translation>
    </message>
    <message>
        <source>An erase is running. Stop it and close?</source>
        <translation>Ein Löschvorgang läuft. Anhalten und schließen?</translation>
    </message>
    <message>
        <source>A disc is being written. Abort the recording and close?</source>
        <translation>Eine Disc wird beschrieben. Brennvorgang abbrechen und schließen?</translation>
    </message>
    <message>
        <source>Stop and Close</source>
        <translation>Anhalten und schließen</translation>
    </message>
    <message>
        <source>Abort and Close</source>
        <translation>Abbrechen und schließen</translation>
    </message>
    <message>
        <source>Total Estimated Size: %1 MB</source>
        <translation>Geschätzte Gesamtgröße: %1 MB</translation>
    </message>
    <message>
        <source>%1 MB (image file)</source>
        <translation>%1 MB (Abbilddatei)</translation>
    </message>
    <message>
        <source>%1 MB (no writable disc in the drive)</source>
        <translation>%1 MB (keine beschreibbare Disc im Laufwerk)</translation>
    </message>
    <message>
        <source>%1 MB of %2 MB free: too much for this disc</source>
        <translation>%1 MB von %2 MB frei: zu viel für diese Disc</translation>
    </message>
    <message>
        <source>%1 MB of %2 MB free</source>
        <translation>%1 MB von %2 MB frei</translation>
    </message>
    <message>
        <source>Please select another drive</source>
        <translation>Bitte wählen Sie ein anderes Laufwerk</translation>
    </message>
    <message>
        <source>The disc is left partly erased: erase it again before you use it.</source>
        <translation>Die Disc bleibt teilweise gelöscht: Löschen Sie sie erneut, bevor Sie sie verwenden.</translation>
    </message>
    <message>
        <source>Nothing has been written yet: the disc stays as it is.</source>
        <translation>Es wurde noch nichts geschrieben: Die Disc bleibt, wie sie ist.</translation>
    </message>
    <message>
        <source>The disc will not hold the new files.</source>
        <translation>Die neuen Dateien kommen nicht auf die Disc.</translation>
    </message>
    <message>
        <source> The part written so far is used up and cannot be written again.</source>
        <translation> Der bisher beschriebene Teil ist verbraucht und kann nicht erneut beschrieben werden.</translation>
    </message>
    <message>
        <source> What the disc held before stays readable.</source>
        <translation> Was die Disc vorher enthielt, bleibt lesbar.</translation>
    </message>
    <message>
        <source> The disc can be erased and written again.</source>
        <translation> Die Disc kann gelöscht und erneut beschrieben werden.</translation>
    </message>
    <message>
        <source>Continue Erasing</source>
        <translation>Weiter löschen</translation>
    </message>
    <message>
        <source>Continue Recording</source>
        <translation>Weiter brennen</translation>
    </message>
    <message>
        <source>Abort the recording?</source>
        <translation>Brennvorgang abbrechen?</translation>
    </message>
    <message>
        <source>Abort Recording</source>
        <translation>Brennvorgang abbrechen</translation>
    </message>
    <message>
        <source> MB</source>
        <translation> MB</translation>
    </message>
    <message>
        <source>Saving the ISO image failed</source>
        <translation>Speichern des ISO-Abbilds fehlgeschlagen</translation>
    </message>
    <message>
        <source>Recording failed</source>
        <translation>Brennen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Saving the ISO image was aborted.</source>
        <translation>Das Speichern des ISO-Abbilds wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The ISO image could not be saved.</source>
        <translation>Das ISO-Abbild konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>The recording was aborted.</source>
        <translation>Der Brennvorgang wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The recording failed.</source>
        <translation>Der Brennvorgang ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>No image file was made; a file of that name stays as it was.</source>
        <translation>Es wurde keine Abbilddatei erstellt; eine Datei dieses Namens bleibt, wie sie war.</translation>
    </message>
    <message>
        <source>ISO image saved: %1, verified.</source>
        <translation>ISO-Abbild gespeichert: %1, überprüft.</translation>
    </message>
    <message>
        <source>ISO image saved: %1, but the verify found a difference.</source>
        <translation>ISO-Abbild gespeichert: %1, aber die Überprüfung hat einen Unterschied gefunden.</translation>
    </message>
    <message>
        <source>ISO image saved: %1.</source>
        <translation>ISO-Abbild gespeichert: %1.</translation>
    </message>
    <message>
        <source>Disc written: %1, verified.</source>
        <translation>Disc beschrieben: %1, überprüft.</translation>
    </message>
    <message>
        <source>Disc written: %1, but the verify found a difference.</source>
        <translation>Disc beschrieben: %1, aber die Überprüfung hat einen Unterschied gefunden.</translation>
    </message>
    <message>
        <source>Disc written: %1.</source>
        <translation>Disc beschrieben: %1.</translation>
    </message>
    <message>
        <source>The disc in %1 is ready.</source>
        <translation>Die Disc in %1 ist fertig.</translation>
    </message>
    <message>
        <source>ISO image saved</source>
        <translation>ISO-Abbild gespeichert</translation>
    </message>
    <message>
        <source>Recording finished</source>
        <translation>Brennen abgeschlossen</translation>
    </message>
    <message>
        <source>The image file is complete.</source>
        <translation>Die Abbilddatei ist vollständig.</translation>
    </message>
    <message>
        <source>The disc in %1 is written.</source>
        <translation>Die Disc in %1 ist beschrieben.</translation>
    </message>
    <message>
        <source>It is a %1 holding %2 of data, which erasing loses for good.</source>
        <translation>Es ist eine %1 mit %2 Daten, die beim Löschen endgültig verloren gehen.</translation>
    </message>
    <message>
        <source>It is a %1 that holds no data.</source>
        <translation>Es ist eine %1 ohne Daten.</translation>
    </message>
    <message>
        <source>Erase the disc in %1?</source>
        <translation>Die Disc in %1 löschen?</translation>
    </message>
    <message>
        <source>A quick erase takes a minute or two and makes the disc blank. A full erase overwrites every sector and can take as long as writing the whole disc.</source>
        <translation>Schnelles Löschen dauert ein, zwei Minuten und macht die Disc leer. Vollständiges Löschen überschreibt jeden Sektor und kann so lange dauern wie das Beschreiben der ganzen Disc.</translation>
    </message>
    <message>
        <source>&amp;Quick Erase</source>
        <translation>&amp;Schnell löschen</translation>
    </message>
    <message>
        <source>&amp;Full Erase</source>
        <translation>&amp;Vollständig löschen</translation>
    </message>
    <message>
        <source>The disc could not be erased.</source>
        <translation>Die Disc konnte nicht gelöscht werden.</translation>
    </message>
    <message>
        <source>Disc erased: it is blank now.</source>
        <translation>Disc gelöscht: sie ist jetzt leer.</translation>
    </message>
    <message>
        <source>Erase failed</source>
        <translation>Löschen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Erase finished</source>
        <translation>Löschen abgeschlossen</translation>
    </message>
    <message>
        <source>The disc in %1 could not be erased.</source>
        <translation>Die Disc in %1 konnte nicht gelöscht werden.</translation>
    </message>
    <message>
        <source>The disc in %1 is erased.</source>
        <translation>Die Disc in %1 ist gelöscht.</translation>
    </message>
    <message>
        <source>IDLE</source>
        <translation>BEREIT</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>Laufwerk</translation>
    </message>
    <message>
        <source>The recorder to write with, or saving an ISO image file instead</source>
        <translation>Der Brenner, mit dem geschrieben wird, oder stattdessen das Speichern als ISO-Abbilddatei</translation>
    </message>
    <message>
        <source>Write speed</source>
        <translation>Schreibgeschwindigkeit</translation>
    </message>
    <message>
        <source>Compilation</source>
        <translation>Zusammenstellung</translation>
    </message>
    <message>
        <source>The files and folders the disc will hold; drop or add them here</source>
        <translation>Die Dateien und Ordner, die auf die Disc kommen; hier ablegen oder hinzufügen</translation>
    </message>
    <message>
        <source>Room on the disc</source>
        <translation>Platz auf der Disc</translation>
    </message>
    <message>
        <source>Ombrel&apos;s web site</source>
        <translation>Ombrels Website</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>What the drive and the recording did, newest last</source>
        <translation>Was Laufwerk und Brennvorgang getan haben, das Neueste zuletzt</translation>
    </message>
    <message>
        <source>Drives</source>
        <translation>Laufwerke</translation>
    </message>
    <message>
        <source>Write speeds</source>
        <translation>Schreibgeschwindigkeiten</translation>
    </message>
    <message>
        <source>View styles</source>
        <translation>Ansichten</translation>
    </message>
    <message>
        <source>The disc as it will be written</source>
        <translation>Die Disc, wie sie geschrieben wird</translation>
    </message>
    <message>
        <source>Folders and files of the compilation as the disc will hold them, with their sizes</source>
        <translation>Ordner und Dateien der Zusammenstellung, wie die Disc sie enthalten wird, mit ihren Größen</translation>
    </message>
    <message>
        <source>No disc in the drive</source>
        <translation>Keine Disc im Laufwerk</translation>
    </message>
    <message>
        <source>&amp;Save Disc as Image...</source>
        <translation>Disc als Abbild &amp;speichern...</translation>
    </message>
    <message>
        <source>&amp;Copy Disc...</source>
        <translation>Disc &amp;kopieren...</translation>
    </message>
    <message>
        <source> (+%1 MB on disc)</source>
        <translation> (+%1 MB auf der Disc)</translation>
    </message>
    <message>
        <source>The disc holds %1 MB already, which the recording keeps without taking new room.</source>
        <translation>Die Disc hält schon %1 MB, die die Aufnahme behält, ohne neuen Platz zu belegen.</translation>
    </message>
</context>
<context>
    <name>app::TfrmOptions</name>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Test Write</source>
        <translation>Schreibsimulation</translation>
    </message>
    <message>
        <source>UDF Bridge</source>
        <translation>UDF-Brücke</translation>
    </message>
    <message>
        <source>Finalize Disc</source>
        <translation>Disc abschließen</translation>
    </message>
    <message>
        <source>Joliet File System</source>
        <translation>Joliet-Dateisystem</translation>
    </message>
    <message>
        <source>Rock Ridge (Linux names and permissions)</source>
        <translation>Rock Ridge (Linux-Namen und -Rechte)</translation>
    </message>
    <message>
        <source>Underrun Protection</source>
        <translation>Schutz vor Pufferunterlauf</translation>
    </message>
    <message>
        <source>Rename filenames if needed</source>
        <translation>Dateinamen bei Bedarf anpassen</translation>
    </message>
    <message>
        <source>Eject after complete</source>
        <translation>Nach Abschluss auswerfen</translation>
    </message>
    <message>
        <source>Verify written data</source>
        <translation>Geschriebene Daten überprüfen</translation>
    </message>
    <message>
        <source>Keep files already on the disc</source>
        <translation>Dateien auf der Disc behalten</translation>
    </message>
    <message>
        <source>Follow symbolic links (take what they point to)</source>
        <translation>Symbolischen Verknüpfungen folgen (ihr Ziel aufnehmen)</translation>
    </message>
    <message>
        <source>Check names before burning</source>
        <translation>Namen vor dem Brennen prüfen</translation>
    </message>
    <message>
        <source>Warn about short ISO 9660 names too</source>
        <translation>Auch vor kurzen ISO-9660-Namen warnen</translation>
    </message>
    <message>
        <source>Boot Image</source>
        <translation>Boot-Abbild</translation>
    </message>
    <message>
        <source>Choose the boot image</source>
        <translation>Boot-Abbild wählen</translation>
    </message>
    <message>
        <source>Desktop</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>Ombrel</source>
        <translation>Ombrel</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Volume Label:</source>
        <translation>Disc-Bezeichnung:</translation>
    </message>
    <message>
        <source>Cache Size (MB):</source>
        <translation>Cache-Größe (MB):</translation>
    </message>
    <message>
        <source>Look:</source>
        <translation>Aussehen:</translation>
    </message>
    <message>
        <source>Boot image file</source>
        <translation>Boot-Abbilddatei</translation>
    </message>
    <message>
        <source>Looks</source>
        <translation>Aussehen</translation>
    </message>
    <message>
        <source>Look</source>
        <translation>Aussehen</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>No emulation</source>
        <translation>Keine Emulation</translation>
    </message>
    <message>
        <source>Floppy</source>
        <translation>Diskette</translation>
    </message>
    <message>
        <source>Boot emulation</source>
        <translation>Boot-Emulation</translation>
    </message>
    <message>
        <source>Floppy images emulate their floppy; boot loaders of any other size load without emulation</source>
        <translation>Diskettenabbilder emulieren ihre Diskette; Bootloader jeder anderen Größe laden ohne Emulation</translation>
    </message>
    <message>
        <source>Boot load size in sectors</source>
        <translation>Boot-Ladegröße in Sektoren</translation>
    </message>
    <message>
        <source>Boot information table</source>
        <translation>Boot-Informationstabelle</translation>
    </message>
    <message>
        <source>Boot loaders such as ISOLINUX read it; it is written into the disc&apos;s copy only</source>
        <translation>Bootloader wie ISOLINUX lesen sie; sie wird nur in die Kopie auf der Disc geschrieben</translation>
    </message>
    <message>
        <source>EFI Boot Image</source>
        <translation>EFI-Bootabbild</translation>
    </message>
    <message>
        <source>EFI boot image file</source>
        <translation>EFI-Bootabbild-Datei</translation>
    </message>
    <message>
        <source>Choose the EFI boot image</source>
        <translation>EFI-Bootabbild wählen</translation>
    </message>
    <message>
        <source>Hybrid image (boots from a USB stick too)</source>
        <translation>Hybridabbild (startet auch von einem USB-Stick)</translation>
    </message>
    <message>
        <source>Emulation:</source>
        <translation>Emulation:</translation>
    </message>
    <message>
        <source>Load size (sectors):</source>
        <translation>Ladegröße (Sektoren):</translation>
    </message>
    <message>
        <source>hidden</source>
        <translation>verborgen</translation>
    </message>
    <message>
        <source>Boot catalog file on the disc</source>
        <translation>Datei des Boot-Katalogs auf der Disc</translation>
    </message>
    <message>
        <source>Where the boot catalog shows as a file of the disc (such as /isolinux/boot.cat), in place of a file of that name; empty keeps it hidden</source>
        <translation>Wo der Boot-Katalog als Datei der Disc erscheint (etwa /isolinux/boot.cat), anstelle einer Datei dieses Namens; leer lässt ihn verborgen</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keiner</translation>
    </message>
    <message>
        <source>MBR boot code file</source>
        <translation>Datei mit MBR-Bootcode</translation>
    </message>
    <message>
        <source>Boot code for the hybrid image&apos;s MBR, such as ISOLINUX&apos;s isohdpfx.bin</source>
        <translation>Bootcode für den MBR des Hybrid-Abbilds, etwa isohdpfx.bin von ISOLINUX</translation>
    </message>
    <message>
        <source>Choose the MBR boot code</source>
        <translation>MBR-Bootcode wählen</translation>
    </message>
    <message>
        <source>Catalog file:</source>
        <translation>Katalogdatei:</translation>
    </message>
    <message>
        <source>MBR code:</source>
        <translation>MBR-Code:</translation>
    </message>
    <message>
        <source>MBR Boot Code</source>
        <translation>MBR-Bootcode</translation>
    </message>
</context>
</TS>
