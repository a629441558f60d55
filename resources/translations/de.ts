<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>MainWidget</name>
    <message>
        <source>cancel-button</source>
        <translation>ABBRECHEN</translation>
    </message>
    <message>
        <source>close-button</source>
        <translation>SCHLIESSEN</translation>
    </message>
    <message>
        <source>continue-button</source>
        <translation>WEITER</translation>
    </message>
    <message>
        <source>default-keyboard-name</source>
        <translation>Tastatur</translation>
    </message>
    <message>
        <source>default-mouse-name</source>
        <translation>Maus</translation>
    </message>
    <message>
        <source>detecting-devices-header</source>
        <translation>Suche nach Kestrane-Geräten</translation>
    </message>
    <message>
        <source>detecting-devices-text</source>
        <translation>&lt;p&gt;Dies kann einige Minuten dauern, während wir nach Kestrane-Geräten suchen, die ein Update benötigen.&lt;/p&gt;&lt;p&gt;Bitte schalten Sie Ihre Kestrane-Geräte nicht aus.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>device-connection-failure-header</source>
        <translation>Keine Verbindung möglich</translation>
    </message>
    <message>
        <source>device-off-on-timeout-header</source>
        <translation>Zeitüberschreitung</translation>
    </message>
    <message>
        <source>device-off-on-timeout-text</source>
        <translation>Zeitüberschreitung beim Warten darauf, dass Sie das Gerät %1 aus- und wieder einschalten.</translation>
    </message>
    <message>
        <source>device-update-interrupted-header</source>
        <translation>Das Update wurde unterbrochen</translation>
    </message>
    <message>
        <source>device-update-interrupted-text</source>
        <translation>&lt;p&gt;Das Update des Geräts %1 wurde begonnen, aber nicht abgeschlossen. Sie können Ihr Gerät %1 erst wieder verwenden, wenn Sie diesen Vorgang abschließen.&lt;/p&gt;&lt;p&gt;Das Update kann &lt;b&gt;einige Minuten&lt;/b&gt; dauern.</translation>
    </message>
    <message>
        <source>device-update-ready-header</source>
        <translation>Ihr Gerät %1 ist bereit für das Update</translation>
    </message>
    <message>
        <source>device-update-ready-text</source>
        <translation>&lt;p&gt;Das Update des Geräts %1 kann &lt;b&gt;einige Minuten&lt;/b&gt; dauern.&lt;/p&gt;&lt;p&gt;Ziehen Sie den Empfänger nicht ab, trennen Sie das Gerät nicht und schalten Sie weder das Gerät noch den Computer aus.</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-header</source>
        <translation>Möchten Sie das Update wirklich nicht abschließen?</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-text</source>
        <translation>&lt;p&gt;Das Update des Geräts %1 wurde begonnen, aber nicht abgeschlossen. Sie müssen das Update Ihres Geräts %1 abschließen, damit es wieder funktioniert.</translation>
    </message>
    <message>
        <source>device-update-skipped-header</source>
        <translation>Das Update wurde übersprungen</translation>
    </message>
    <message>
        <source>device-update-skipped-text</source>
        <translation>&lt;p&gt;Das Update des Geräts %1 wurde begonnen, aber nicht abgeschlossen. Sie können Ihr Gerät %1 erst wieder verwenden, wenn Sie das Update abschließen.&lt;/p&gt;&lt;p&gt;Das Update kann &lt;b&gt;einige Minuten&lt;/b&gt; dauern.</translation>
    </message>
    <message>
        <source>device-update-succeeded-text</source>
        <translation>Klicken Sie auf die Schaltfläche „Weiter“, um fortzufahren.</translation>
    </message>
    <message>
        <source>devices-up-to-date-header</source>
        <translation>Alle Kestrane-Geräte sind auf dem neuesten Stand</translation>
    </message>
    <message>
        <source>devices-up-to-date-text</source>
        <translation>Keines Ihrer Kestrane-Produkte benötigt ein Update.</translation>
    </message>
    <message>
        <source>dfu-progress-label</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>do-not-update-button</source>
        <translation>NICHT AKTUALISIEREN</translation>
    </message>
    <message>
        <source>exit-button</source>
        <translation>BEENDEN</translation>
    </message>
    <message>
        <source>keyboard-update-succeeded-header</source>
        <translation>Ihre Tastatur wurde erfolgreich aktualisiert</translation>
    </message>
    <message>
        <source>loading-update-tool</source>
        <translation>Kestrane Quillmere wird geladen</translation>
    </message>
    <message>
        <source>low-battery-header</source>
        <translation>Der Akkustand der Tastatur ist kritisch</translation>
    </message>
    <message>
        <source>low-battery-text</source>
        <translation>Bitte laden Sie Ihr Gerät %1, bevor Sie mit dem Firmware-Update fortfahren.</translation>
    </message>
    <message>
        <source>mac-permissions-all-text</source>
        <translation>Wenn Sie Bluetooth-Geräte haben, stellen Sie sicher, dass sie verbunden und aktiv sind. Bitte erteilen Sie Quillmere die &lt;a href=#input_privacy&gt;Berechtigung zur Eingabeüberwachung&lt;/a&gt; und die &lt;a href=#bt_privacy&gt;Bluetooth-Berechtigung&lt;/a&gt;, damit es Ihre Kestrane-Bluetooth-Geräte finden und sich mit ihnen verbinden kann.</translation>
    </message>
    <message>
        <source>mac-permissions-bluetooth-text</source>
        <translation>Wenn Sie Bluetooth-Geräte haben, stellen Sie sicher, dass sie verbunden und aktiv sind. Bitte erteilen Sie Quillmere die &lt;a href=#bt_privacy&gt;Bluetooth-Berechtigung&lt;/a&gt;, damit es Ihre Kestrane-Bluetooth-Geräte finden und sich mit ihnen verbinden kann.</translation>
    </message>
    <message>
        <source>mac-permissions-header</source>
        <translation>Haben Sie Geräte über Bluetooth verbunden?</translation>
    </message>
    <message>
        <source>mac-permissions-input-text</source>
        <translation>Wenn Sie Bluetooth-Geräte haben, stellen Sie sicher, dass sie verbunden und aktiv sind. Bitte erteilen Sie Quillmere die &lt;a href=#input_privacy&gt;Berechtigung zur Eingabeüberwachung&lt;/a&gt;, damit es Ihre Kestrane-Bluetooth-Geräte finden und sich mit ihnen verbinden kann.</translation>
    </message>
    <message>
        <source>mouse-low-battery-header</source>
        <translation>Der Akkustand der Maus ist kritisch</translation>
    </message>
    <message>
        <source>mouse-update-succeeded-header</source>
        <translation>Ihre Maus wurde erfolgreich aktualisiert</translation>
    </message>
    <message>
        <source>next-button</source>
        <translation>WEITER</translation>
    </message>
    <message>
        <source>no-device-found-to-update-header</source>
        <translation>Kein Gerät zum Aktualisieren gefunden</translation>
    </message>
    <message>
        <source>no-device-found-to-update-text</source>
        <translation>Wir haben kein Gerät zum Aktualisieren gefunden. Bitte schließen Sie Geräte an das System an und klicken Sie auf ERNEUT SUCHEN.</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-header</source>
        <translation>Sie haben keine weiteren Geräte zu aktualisieren</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-text</source>
        <translation>Klicken Sie auf „SCHLIESSEN“, um die Anwendung zu beenden, oder auf „ERNEUT SUCHEN“, um erneut nach Kestrane-Geräten zu suchen.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-bluetooth-text</source>
        <translation>Es wurden keine unterstützten Geräte oder Empfänger an diesem System gefunden. Manchmal dauert die Erkennung eines Geräts länger, bitte warten Sie auf dieser Seite. Sie können &lt;a href=#supported_devices&gt;hier&lt;/a&gt; prüfen, ob Ihr Gerät unterstützt wird.&lt;br&gt;&lt;br&gt;Wenn Sie Bluetooth-Geräte haben, stellen Sie sicher, dass sie verbunden und aktiv sind. Bitte erteilen Sie Quillmere die &lt;a href=#bt_privacy&gt;Bluetooth-Berechtigung&lt;/a&gt;, damit es Ihre Kestrane-Bluetooth-Geräte finden und sich mit ihnen verbinden kann.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-input-text</source>
        <translation>Es wurden keine unterstützten Geräte oder Empfänger an diesem System gefunden. Manchmal dauert die Erkennung eines Geräts länger, bitte warten Sie auf dieser Seite. Sie können &lt;a href=#supported_devices&gt;hier&lt;/a&gt; prüfen, ob Ihr Gerät unterstützt wird.&lt;br&gt;&lt;br&gt;Wenn Sie Bluetooth-Geräte haben, stellen Sie sicher, dass sie verbunden und aktiv sind. Bitte erteilen Sie Quillmere die &lt;a href=#input_privacy&gt;Berechtigung zur Eingabeüberwachung&lt;/a&gt;, damit es Ihre Kestrane-Bluetooth-Geräte finden und sich mit ihnen verbinden kann.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-permissions-text</source>
        <translation>Es wurden keine unterstützten Geräte oder Empfänger an diesem System gefunden. Manchmal dauert die Erkennung eines Geräts länger, bitte warten Sie auf dieser Seite. Sie können &lt;a href=#supported_devices&gt;hier&lt;/a&gt; prüfen, ob Ihr Gerät unterstützt wird.&lt;br&gt;&lt;br&gt;Wenn Sie Bluetooth-Geräte haben, stellen Sie sicher, dass sie verbunden und aktiv sind. Bitte erteilen Sie Quillmere die &lt;a href=#bt_privacy&gt;Bluetooth-Berechtigung&lt;/a&gt; und die &lt;a href=#input_privacy&gt;Berechtigung zur Eingabeüberwachung&lt;/a&gt;, damit es Ihre Kestrane-Bluetooth-Geräte finden und sich mit ihnen verbinden kann.</translation>
    </message>
    <message>
        <source>plug-receivers-header</source>
        <translation>Bitte schließen Sie ein unterstütztes Gerät oder einen Empfänger zum Aktualisieren an</translation>
    </message>
    <message>
        <source>plug-receivers-text</source>
        <translation>Es wurden keine unterstützten Geräte oder Empfänger an diesem System gefunden. Manchmal dauert die Erkennung eines Geräts länger, bitte warten Sie auf dieser Seite. Sie können &lt;a href=#supported_devices&gt;hier&lt;/a&gt; prüfen, ob Ihr Gerät unterstützt wird.</translation>
    </message>
    <message>
        <source>receiver-connection-failure-text</source>
        <translation>&lt;p&gt;Fehler bei der Kommunikation mit dem Empfänger&lt;/p&gt;&lt;p&gt;Stellen Sie sicher, dass der Empfänger mit dem System verbunden ist.&lt;/p&gt;&lt;p&gt;Versuchen Sie einen anderen USB-Anschluss, wenn er verbunden ist und Sie diese Meldung sehen.&lt;/p&gt;&lt;p&gt;Wenn Sie ihn über einen USB-Hub angeschlossen haben, schließen Sie ihn bitte direkt am System an.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>receiver-update-ready-header</source>
        <translation>Ihr Empfänger ist bereit für das Update</translation>
    </message>
    <message>
        <source>receiver-update-ready-text</source>
        <translation>&lt;p&gt;Das Update kann &lt;b&gt;einige Minuten&lt;/b&gt; dauern.&lt;/p&gt;&lt;p&gt;Bitte ziehen Sie den Empfänger während des Updates nicht ab und schalten Sie den Computer nicht aus.</translation>
    </message>
    <message>
        <source>rescan-button</source>
        <translation>ERNEUT SUCHEN</translation>
    </message>
    <message>
        <source>retry-button</source>
        <translation>WIEDERHOLEN</translation>
    </message>
    <message>
        <source>skip-device-button</source>
        <translation>DIESES GERÄT ÜBERSPRINGEN</translation>
    </message>
    <message>
        <source>start-button</source>
        <translation>STARTEN</translation>
    </message>
    <message>
        <source>support-page-button</source>
        <translation>SUPPORTSEITE</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-header</source>
        <translation>Bitte schalten Sie Ihre Tastatur aus und wieder ein</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-text</source>
        <translation>&lt;p&gt;Suchen Sie den Ein-/Ausschalter auf der Rückseite oder an der Seite Ihres Geräts %1; schalten Sie Ihr Gerät %1 aus und wieder ein, um das Firmware-Update zu starten. Das Update des Geräts %1 kann &lt;b&gt;einige Minuten&lt;/b&gt; dauern.&lt;/p&gt;&lt;p&gt;Ziehen Sie den Empfänger nicht ab, trennen Sie das Gerät nicht und schalten Sie weder das Gerät noch den Computer aus. Das Gerät ist während des Updates nicht funktionsfähig.</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-with-timeout-text</source>
        <translation>&lt;p&gt;Suchen Sie den Ein-/Ausschalter auf der Rückseite oder an der Seite Ihres Geräts %1; schalten Sie Ihr Gerät %1 &lt;b&gt;innerhalb von %2 Sekunden&lt;/b&gt; aus und wieder ein, um das Firmware-Update zu starten. &lt;p&gt;Das Update von %1 kann &lt;b&gt;einige Minuten&lt;/b&gt; dauern. &lt;p&gt;Ziehen Sie den Empfänger nicht ab, trennen Sie das Gerät nicht und schalten Sie weder das Gerät noch den Computer aus. Das Gerät ist während des Updates nicht funktionsfähig.</translation>
    </message>
    <message>
        <source>turn-mouse-off-and-on-header</source>
        <translation>Bitte schalten Sie Ihre Maus aus und wieder ein</translation>
    </message>
    <message>
        <source>unplug-receivers-header</source>
        <translation>Bitte schließen Sie nur einen Empfänger an</translation>
    </message>
    <message>
        <source>unplug-receivers-text</source>
        <translation>Bitte stellen Sie sicher, dass nur ein Kestrane-Empfänger mit Ihrem %1 verbunden ist.</translation>
    </message>
    <message>
        <source>update-button</source>
        <translation>AKTUALISIEREN</translation>
    </message>
    <message>
        <source>update-succeeded-header</source>
        <translation>Ihre Geräte wurden erfolgreich aktualisiert</translation>
    </message>
    <message>
        <source>update-succeeded-text</source>
        <translation>Sie können dieses Fenster jetzt schließen und Ihre Kestrane-Produkte verwenden.</translation>
    </message>
    <message>
        <source>updating-device-header</source>
        <translation>Ihr Gerät %1 wird aktualisiert</translation>
    </message>
    <message>
        <source>updating-device-text</source>
        <translation>&lt;p&gt;Das Update des Geräts %1 kann &lt;b&gt;einige Minuten&lt;/b&gt; dauern.&lt;/p&gt;&lt;p&gt;Ziehen Sie den Empfänger nicht ab, trennen Sie das Gerät nicht und schalten Sie weder das Gerät noch den Computer aus. Das Gerät ist während des Updates nicht funktionsfähig.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>updating-receiver-header</source>
        <translation>Ihr Empfänger wird aktualisiert</translation>
    </message>
    <message>
        <source>updating-receiver-text</source>
        <translation>&lt;p&gt;Das Update kann &lt;b&gt;einige Minuten&lt;/b&gt; dauern.&lt;/p&gt;&lt;p&gt;Bitte ziehen Sie den Empfänger während des Updates nicht ab und schalten Sie den Computer nicht aus. Geräte, die mit diesem Empfänger verbunden sind, funktionieren während des Updates möglicherweise nicht.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-device-text</source>
        <translation>&lt;p&gt;Ihr %1 ist möglicherweise ausgeschaltet, im Ruhezustand oder außer Reichweite.&lt;br&gt;Bringen Sie es näher an den Computer oder Empfänger, mit dem es verbunden ist.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Bitte schalten Sie Bluetooth-Geräte aus und wieder ein, damit sie erkannt werden.&lt;/p&gt;&lt;p&gt;Das Programm sucht nach %1 und fährt fort, sobald es damit kommunizieren kann.&lt;/p&gt;&lt;p&gt;Wenn das Problem weiterhin besteht, besuchen Sie unsere Supportseite.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-mouse-text</source>
        <translation>&lt;p&gt;Ihre %1 ist möglicherweise ausgeschaltet, im Ruhezustand oder außer Reichweite.&lt;br&gt;Bringen Sie sie näher an den Computer oder Empfänger, mit dem sie verbunden ist.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Bitte schalten Sie Bluetooth-Geräte aus und wieder ein, damit sie erkannt werden.&lt;/p&gt;&lt;p&gt;Das Programm sucht nach %1 und fährt fort, sobald es damit kommunizieren kann.&lt;/p&gt;&lt;p&gt;Wenn das Problem weiterhin besteht, besuchen Sie unsere Supportseite.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-device-text</source>
        <translation>&lt;p&gt;Ihr Gerät %1 ist möglicherweise ausgeschaltet, im Ruhezustand oder außer Reichweite.&lt;/p&gt;&lt;p&gt;Schalten Sie das Gerät %1 ein, falls es ausgeschaltet ist; wecken Sie es mit der Leertaste, falls es im Ruhezustand ist; bringen Sie es näher an den Computer oder Empfänger, mit dem es verbunden ist.&lt;/p&gt;&lt;p&gt;Wenn das Problem weiterhin besteht, besuchen Sie unsere Supportseite.</translation>
    </message>
    <message>
        <source>wake-up-your-mouse-text</source>
        <translation>&lt;p&gt;Ihr Gerät %1 ist möglicherweise ausgeschaltet, im Ruhezustand oder außer Reichweite.&lt;/p&gt;&lt;p&gt;Schalten Sie das Gerät %1 ein, falls es ausgeschaltet ist; wecken Sie es durch Bewegen der Maus, falls es im Ruhezustand ist; bringen Sie es näher an den Computer oder Empfänger, mit dem es verbunden ist.&lt;/p&gt;&lt;p&gt;Wenn das Problem weiterhin besteht, besuchen Sie unsere Supportseite.</translation>
    </message>
    <message>
        <source>welcome-header</source>
        <translation>Willkommen bei Kestrane Quillmere</translation>
    </message>
    <message>
        <source>welcome-header-panora</source>
        <translation>Panora Software prüft und aktualisiert jetzt Ihre Geräte</translation>
    </message>
    <message>
        <source>welcome-text</source>
        <translation>&lt;p&gt;Dieses Programm führt Sie durch das Update Ihrer Kestrane-Geräte. Das Update Ihrer Kestrane-Geräte kann &lt;b&gt;einige Minuten&lt;/b&gt; dauern.&lt;/p&gt;&lt;p&gt;Das Kestrane-Gerät, das gerade aktualisiert wird, ist während des Updates nicht funktionsfähig.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>welcome-text-panora</source>
        <translation>&lt;p&gt;Panora Software hat festgestellt, dass eines oder mehrere Ihrer Kestrane-Geräte aktualisiert werden müssen. Dieses Programm führt Sie durch das Update. Das Update Ihrer Kestrane-Geräte kann &lt;b&gt;einige Minuten&lt;/b&gt; dauern. Das Kestrane-Gerät, das gerade aktualisiert wird, ist während des Updates nicht funktionsfähig.&lt;/p&gt;&lt;p&gt;Sie können dieses Programm jederzeit wieder starten, indem Sie auf Ihrem System nach „Quillmere“ suchen.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>yes-button</source>
        <translation>JA</translation>
    </message>
    <message>
        <source>no-button</source>
        <translation>NEIN</translation>
    </message>
    <message>
        <source>second-text</source>
        <translation>SEKUNDE</translation>
    </message>
    <message>
        <source>seconds-text</source>
        <translation>SEKUNDEN</translation>
    </message>
</context>
</TS>
