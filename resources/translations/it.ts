<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>MainWidget</name>
    <message>
        <source>cancel-button</source>
        <translation>ANNULLA</translation>
    </message>
    <message>
        <source>close-button</source>
        <translation>CHIUDI</translation>
    </message>
    <message>
        <source>continue-button</source>
        <translation>CONTINUA</translation>
    </message>
    <message>
        <source>default-keyboard-name</source>
        <translation>tastiera</translation>
    </message>
    <message>
        <source>default-mouse-name</source>
        <translation>mouse</translation>
    </message>
    <message>
        <source>detecting-devices-header</source>
        <translation>Ricerca dei dispositivi Kestrane</translation>
    </message>
    <message>
        <source>detecting-devices-text</source>
        <translation>&lt;p&gt;Potrebbero volerci alcuni minuti, mentre cerchiamo i dispositivi Kestrane che richiedono un aggiornamento.&lt;/p&gt;&lt;p&gt;Non spegnere i dispositivi Kestrane.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>device-connection-failure-header</source>
        <translation>Impossibile comunicare</translation>
    </message>
    <message>
        <source>device-off-on-timeout-header</source>
        <translation>Tempo scaduto</translation>
    </message>
    <message>
        <source>device-off-on-timeout-text</source>
        <translation>Tempo scaduto in attesa che il dispositivo %1 venisse spento e riacceso.</translation>
    </message>
    <message>
        <source>device-update-interrupted-header</source>
        <translation>L'aggiornamento è stato interrotto</translation>
    </message>
    <message>
        <source>device-update-interrupted-text</source>
        <translation>&lt;p&gt;L'aggiornamento del dispositivo %1 è stato avviato ma non completato. Non potrai usare il dispositivo %1 se non completi questa operazione.&lt;/p&gt;&lt;p&gt;L'aggiornamento potrebbe richiedere &lt;b&gt;alcuni minuti&lt;/b&gt;.</translation>
    </message>
    <message>
        <source>device-update-ready-header</source>
        <translation>Il dispositivo %1 è pronto per l'aggiornamento</translation>
    </message>
    <message>
        <source>device-update-ready-text</source>
        <translation>&lt;p&gt;L'aggiornamento del dispositivo %1 potrebbe richiedere &lt;b&gt;alcuni minuti&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Non scollegare il ricevitore, non disconnettere il dispositivo e non spegnere né il dispositivo né il computer.</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-header</source>
        <translation>Vuoi davvero non completare l'aggiornamento?</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-text</source>
        <translation>&lt;p&gt;L'aggiornamento del dispositivo %1 è stato avviato ma non completato. Devi completare l'aggiornamento del dispositivo %1 perché torni a funzionare.</translation>
    </message>
    <message>
        <source>device-update-skipped-header</source>
        <translation>L'aggiornamento è stato saltato</translation>
    </message>
    <message>
        <source>device-update-skipped-text</source>
        <translation>&lt;p&gt;L'aggiornamento del dispositivo %1 è stato avviato ma non completato. Non potrai usare il dispositivo %1 se non completi l'aggiornamento.&lt;/p&gt;&lt;p&gt;L'aggiornamento potrebbe richiedere &lt;b&gt;alcuni minuti&lt;/b&gt;.</translation>
    </message>
    <message>
        <source>device-update-succeeded-text</source>
        <translation>Fai clic sul pulsante Avanti per continuare.</translation>
    </message>
    <message>
        <source>devices-up-to-date-header</source>
        <translation>Tutti i dispositivi Kestrane sono aggiornati</translation>
    </message>
    <message>
        <source>devices-up-to-date-text</source>
        <translation>Nessuno dei tuoi prodotti Kestrane deve essere aggiornato.</translation>
    </message>
    <message>
        <source>dfu-progress-label</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>do-not-update-button</source>
        <translation>NON AGGIORNARE</translation>
    </message>
    <message>
        <source>exit-button</source>
        <translation>ESCI</translation>
    </message>
    <message>
        <source>keyboard-update-succeeded-header</source>
        <translation>La tastiera è stata aggiornata</translation>
    </message>
    <message>
        <source>loading-update-tool</source>
        <translation>Caricamento di Kestrane Quillmere</translation>
    </message>
    <message>
        <source>low-battery-header</source>
        <translation>Il livello della batteria della tastiera è critico</translation>
    </message>
    <message>
        <source>low-battery-text</source>
        <translation>Ricarica il dispositivo %1 prima di procedere con l'aggiornamento del firmware.</translation>
    </message>
    <message>
        <source>mac-permissions-all-text</source>
        <translation>Se hai dispositivi Bluetooth, assicurati che siano connessi e attivi. Concedi a Quillmere il &lt;a href=#input_privacy&gt;permesso Monitoraggio input&lt;/a&gt; e il &lt;a href=#bt_privacy&gt;permesso Bluetooth&lt;/a&gt; perché possa trovare i tuoi dispositivi Bluetooth Kestrane e connettersi a essi.</translation>
    </message>
    <message>
        <source>mac-permissions-bluetooth-text</source>
        <translation>Se hai dispositivi Bluetooth, assicurati che siano connessi e attivi. Concedi a Quillmere il &lt;a href=#bt_privacy&gt;permesso Bluetooth&lt;/a&gt; perché possa trovare i tuoi dispositivi Bluetooth Kestrane e connettersi a essi.</translation>
    </message>
    <message>
        <source>mac-permissions-header</source>
        <translation>Hai dispositivi connessi tramite Bluetooth?</translation>
    </message>
    <message>
        <source>mac-permissions-input-text</source>
        <translation>Se hai dispositivi Bluetooth, assicurati che siano connessi e attivi. Concedi a Quillmere il &lt;a href=#input_privacy&gt;permesso Monitoraggio input&lt;/a&gt; perché possa trovare i tuoi dispositivi Bluetooth Kestrane e connettersi a essi.</translation>
    </message>
    <message>
        <source>mouse-low-battery-header</source>
        <translation>Il livello della batteria del mouse è critico</translation>
    </message>
    <message>
        <source>mouse-update-succeeded-header</source>
        <translation>Il mouse è stato aggiornato</translation>
    </message>
    <message>
        <source>next-button</source>
        <translation>AVANTI</translation>
    </message>
    <message>
        <source>no-device-found-to-update-header</source>
        <translation>Nessun dispositivo da aggiornare</translation>
    </message>
    <message>
        <source>no-device-found-to-update-text</source>
        <translation>Non abbiamo trovato alcun dispositivo da aggiornare. Collega i dispositivi al sistema e fai clic su CERCA DI NUOVO.</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-header</source>
        <translation>Non hai altri dispositivi da aggiornare</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-text</source>
        <translation>Fai clic su &quot;CHIUDI&quot; per uscire dall'applicazione o su &quot;CERCA DI NUOVO&quot; per cercare di nuovo i dispositivi Kestrane.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-bluetooth-text</source>
        <translation>Nessun dispositivo o ricevitore supportato collegato a questo sistema. A volte il rilevamento di un dispositivo richiede più tempo: attendi su questa pagina. Puoi verificare se il tuo dispositivo è supportato &lt;a href=#supported_devices&gt;qui&lt;/a&gt;.&lt;br&gt;&lt;br&gt;Se hai dispositivi Bluetooth, assicurati che siano connessi e attivi. Concedi a Quillmere il &lt;a href=#bt_privacy&gt;permesso Bluetooth&lt;/a&gt; perché possa trovare i tuoi dispositivi Bluetooth Kestrane e connettersi a essi.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-input-text</source>
        <translation>Nessun dispositivo o ricevitore supportato collegato a questo sistema. A volte il rilevamento di un dispositivo richiede più tempo: attendi su questa pagina. Puoi verificare se il tuo dispositivo è supportato &lt;a href=#supported_devices&gt;qui&lt;/a&gt;.&lt;br&gt;&lt;br&gt;Se hai dispositivi Bluetooth, assicurati che siano connessi e attivi. Concedi a Quillmere il &lt;a href=#input_privacy&gt;permesso Monitoraggio input&lt;/a&gt; perché possa trovare i tuoi dispositivi Bluetooth Kestrane e connettersi a essi.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-permissions-text</source>
        <translation>Nessun dispositivo o ricevitore supportato collegato a questo sistema. A volte il rilevamento di un dispositivo richiede più tempo: attendi su questa pagina. Puoi verificare se il tuo dispositivo è supportato &lt;a href=#supported_devices&gt;qui&lt;/a&gt;.&lt;br&gt;&lt;br&gt;Se hai dispositivi Bluetooth, assicurati che siano connessi e attivi. Concedi a Quillmere il &lt;a href=#bt_privacy&gt;permesso Bluetooth&lt;/a&gt; e il &lt;a href=#input_privacy&gt;permesso Monitoraggio input&lt;/a&gt; perché possa trovare i tuoi dispositivi Bluetooth Kestrane e connettersi a essi.</translation>
    </message>
    <message>
        <source>plug-receivers-header</source>
        <translation>Collega un dispositivo o un ricevitore supportato da aggiornare</translation>
    </message>
    <message>
        <source>plug-receivers-text</source>
        <translation>Nessun dispositivo o ricevitore supportato collegato a questo sistema. A volte il rilevamento di un dispositivo richiede più tempo: attendi su questa pagina. Puoi verificare se il tuo dispositivo è supportato &lt;a href=#supported_devices&gt;qui&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>receiver-connection-failure-text</source>
        <translation>&lt;p&gt;Errore di comunicazione con il ricevitore&lt;/p&gt;&lt;p&gt;Assicurati che il ricevitore sia collegato al sistema.&lt;/p&gt;&lt;p&gt;Prova un'altra porta USB se è collegato e continui a vedere questo messaggio.&lt;/p&gt;&lt;p&gt;Se l'hai collegato tramite un hub USB, collegalo direttamente al sistema.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>receiver-update-ready-header</source>
        <translation>Il ricevitore è pronto per l'aggiornamento</translation>
    </message>
    <message>
        <source>receiver-update-ready-text</source>
        <translation>&lt;p&gt;L'aggiornamento potrebbe richiedere &lt;b&gt;alcuni minuti&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Non scollegare il ricevitore e non spegnere il computer durante l'aggiornamento.</translation>
    </message>
    <message>
        <source>rescan-button</source>
        <translation>CERCA DI NUOVO</translation>
    </message>
    <message>
        <source>retry-button</source>
        <translation>RIPROVA</translation>
    </message>
    <message>
        <source>skip-device-button</source>
        <translation>SALTA QUESTO DISPOSITIVO</translation>
    </message>
    <message>
        <source>start-button</source>
        <translation>AVVIA</translation>
    </message>
    <message>
        <source>support-page-button</source>
        <translation>PAGINA DI ASSISTENZA</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-header</source>
        <translation>Spegni e riaccendi la tastiera</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-text</source>
        <translation>&lt;p&gt;Cerca l'interruttore sul retro o sul lato del dispositivo %1; spegni e riaccendi il dispositivo %1 per avviare l'aggiornamento del firmware. L'aggiornamento del dispositivo %1 potrebbe richiedere &lt;b&gt;alcuni minuti&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Non scollegare il ricevitore, non disconnettere il dispositivo e non spegnere né il dispositivo né il computer. Il dispositivo non funziona durante l'aggiornamento.</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-with-timeout-text</source>
        <translation>&lt;p&gt;Cerca l'interruttore sul retro o sul lato del dispositivo %1; spegni e riaccendi il dispositivo %1 &lt;b&gt;entro %2 secondi&lt;/b&gt; per avviare l'aggiornamento del firmware. &lt;p&gt;L'aggiornamento di %1 potrebbe richiedere &lt;b&gt;alcuni minuti&lt;/b&gt;. &lt;p&gt;Non scollegare il ricevitore, non disconnettere il dispositivo e non spegnere né il dispositivo né il computer. Il dispositivo non funziona durante l'aggiornamento.</translation>
    </message>
    <message>
        <source>turn-mouse-off-and-on-header</source>
        <translation>Spegni e riaccendi il mouse</translation>
    </message>
    <message>
        <source>unplug-receivers-header</source>
        <translation>Collega un solo ricevitore</translation>
    </message>
    <message>
        <source>unplug-receivers-text</source>
        <translation>Assicurati che al tuo %1 sia collegato un solo ricevitore Kestrane.</translation>
    </message>
    <message>
        <source>update-button</source>
        <translation>AGGIORNA</translation>
    </message>
    <message>
        <source>update-succeeded-header</source>
        <translation>I dispositivi sono stati aggiornati</translation>
    </message>
    <message>
        <source>update-succeeded-text</source>
        <translation>Ora puoi chiudere questa finestra e usare i tuoi prodotti Kestrane.</translation>
    </message>
    <message>
        <source>updating-device-header</source>
        <translation>Aggiornamento del dispositivo %1</translation>
    </message>
    <message>
        <source>updating-device-text</source>
        <translation>&lt;p&gt;L'aggiornamento del dispositivo %1 potrebbe richiedere &lt;b&gt;alcuni minuti&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Non scollegare il ricevitore, non disconnettere il dispositivo e non spegnere né il dispositivo né il computer. Il dispositivo non funziona durante l'aggiornamento.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>updating-receiver-header</source>
        <translation>Aggiornamento del ricevitore</translation>
    </message>
    <message>
        <source>updating-receiver-text</source>
        <translation>&lt;p&gt;L'aggiornamento potrebbe richiedere &lt;b&gt;alcuni minuti&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Non scollegare il ricevitore e non spegnere il computer durante l'aggiornamento. I dispositivi collegati a questo ricevitore potrebbero smettere di funzionare durante l'aggiornamento.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-device-text</source>
        <translation>&lt;p&gt;Il tuo %1 potrebbe essere spento, in standby o fuori portata.&lt;br&gt;Avvicinalo al computer o al ricevitore a cui è connesso.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Spegni e riaccendi i dispositivi Bluetooth perché vengano rilevati.&lt;/p&gt;&lt;p&gt;Lo strumento sta cercando il tuo %1 e continuerà non appena potrà comunicare con esso.&lt;/p&gt;&lt;p&gt;Se il problema persiste, consulta la nostra pagina di assistenza.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-mouse-text</source>
        <translation>&lt;p&gt;Il tuo %1 potrebbe essere spento, in standby o fuori portata.&lt;br&gt;Avvicinalo al computer o al ricevitore a cui è connesso.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Spegni e riaccendi i dispositivi Bluetooth perché vengano rilevati.&lt;/p&gt;&lt;p&gt;Lo strumento sta cercando il tuo %1 e continuerà non appena potrà comunicare con esso.&lt;/p&gt;&lt;p&gt;Se il problema persiste, consulta la nostra pagina di assistenza.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-device-text</source>
        <translation>&lt;p&gt;Il dispositivo %1 potrebbe essere spento, in standby o fuori portata.&lt;/p&gt;&lt;p&gt;Accendi il dispositivo %1 se è spento; riattivalo premendo la barra spaziatrice se è in standby; avvicinalo al computer o al ricevitore a cui è connesso.&lt;/p&gt;&lt;p&gt;Se il problema persiste, consulta la nostra pagina di assistenza.</translation>
    </message>
    <message>
        <source>wake-up-your-mouse-text</source>
        <translation>&lt;p&gt;Il dispositivo %1 potrebbe essere spento, in standby o fuori portata.&lt;/p&gt;&lt;p&gt;Accendi il dispositivo %1 se è spento; riattivalo muovendo il mouse se è in standby; avvicinalo al computer o al ricevitore a cui è connesso.&lt;/p&gt;&lt;p&gt;Se il problema persiste, consulta la nostra pagina di assistenza.</translation>
    </message>
    <message>
        <source>welcome-header</source>
        <translation>Benvenuto in Kestrane Quillmere</translation>
    </message>
    <message>
        <source>welcome-header-panora</source>
        <translation>Panora Software controllerà e aggiornerà i tuoi dispositivi</translation>
    </message>
    <message>
        <source>welcome-text</source>
        <translation>&lt;p&gt;Questo strumento ti guiderà nell'aggiornamento dei tuoi dispositivi Kestrane. L'aggiornamento dei dispositivi Kestrane potrebbe richiedere &lt;b&gt;alcuni minuti&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Il dispositivo Kestrane in aggiornamento non funzionerà durante l'aggiornamento.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>welcome-text-panora</source>
        <translation>&lt;p&gt;Il software Panora ha rilevato che uno o più dei tuoi dispositivi Kestrane devono essere aggiornati. Questo strumento ti guiderà nell'aggiornamento. L'aggiornamento dei dispositivi Kestrane potrebbe richiedere &lt;b&gt;alcuni minuti&lt;/b&gt;. Il dispositivo Kestrane in aggiornamento non funzionerà durante l'aggiornamento.&lt;/p&gt;&lt;p&gt;Puoi riavviare questo strumento in qualsiasi momento cercando &quot;Quillmere&quot; nel sistema.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>yes-button</source>
        <translation>SÌ</translation>
    </message>
    <message>
        <source>no-button</source>
        <translation>NO</translation>
    </message>
    <message>
        <source>second-text</source>
        <translation>SECONDO</translation>
    </message>
    <message>
        <source>seconds-text</source>
        <translation>SECONDI</translation>
    </message>
</context>
</TS>
