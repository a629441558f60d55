<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>MainWidget</name>
    <message>
        <source>cancel-button</source>
        <translation>ANNULER</translation>
    </message>
    <message>
        <source>close-button</source>
        <translation>FERMER</translation>
    </message>
    <message>
        <source>continue-button</source>
        <translation>CONTINUER</translation>
    </message>
    <message>
        <source>default-keyboard-name</source>
        <translation>clavier</translation>
    </message>
    <message>
        <source>default-mouse-name</source>
        <translation>souris</translation>
    </message>
    <message>
        <source>detecting-devices-header</source>
        <translation>Recherche des dispositifs Kestrane</translation>
    </message>
    <message>
        <source>detecting-devices-text</source>
        <translation>&lt;p&gt;Cela peut prendre quelques minutes, pendant que nous recherchons les dispositifs Kestrane à mettre à jour.&lt;/p&gt;&lt;p&gt;Veuillez ne pas éteindre vos dispositifs Kestrane.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>device-connection-failure-header</source>
        <translation>Communication impossible</translation>
    </message>
    <message>
        <source>device-off-on-timeout-header</source>
        <translation>Délai dépassé</translation>
    </message>
    <message>
        <source>device-off-on-timeout-text</source>
        <translation>Délai dépassé en attendant que vous éteigniez puis rallumiez le dispositif %1.</translation>
    </message>
    <message>
        <source>device-update-interrupted-header</source>
        <translation>La mise à jour a été interrompue</translation>
    </message>
    <message>
        <source>device-update-interrupted-text</source>
        <translation>&lt;p&gt;La mise à jour du dispositif %1 a commencé mais ne s'est pas terminée. Vous ne pourrez pas utiliser votre dispositif %1 si vous n'effectuez pas cette tâche.&lt;/p&gt;&lt;p&gt;La mise à jour peut prendre &lt;b&gt;plusieurs minutes&lt;/b&gt;.</translation>
    </message>
    <message>
        <source>device-update-ready-header</source>
        <translation>Votre dispositif %1 est prêt pour la mise à jour</translation>
    </message>
    <message>
        <source>device-update-ready-text</source>
        <translation>&lt;p&gt;La mise à jour du dispositif %1 peut prendre &lt;b&gt;plusieurs minutes&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Ne débranchez pas le récepteur, ne déconnectez pas le dispositif, n'éteignez ni le dispositif ni l'ordinateur.</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-header</source>
        <translation>Voulez-vous vraiment ne pas terminer la mise à jour ?</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-text</source>
        <translation>&lt;p&gt;La mise à jour du dispositif %1 a commencé mais ne s'est pas terminée. Vous devez terminer la mise à jour de votre dispositif %1 pour qu'il fonctionne de nouveau.</translation>
    </message>
    <message>
        <source>device-update-skipped-header</source>
        <translation>La mise à jour a été ignorée</translation>
    </message>
    <message>
        <source>device-update-skipped-text</source>
        <translation>&lt;p&gt;La mise à jour du dispositif %1 a commencé mais ne s'est pas terminée. Vous ne pourrez pas utiliser votre dispositif %1 si vous ne terminez pas la mise à jour.&lt;/p&gt;&lt;p&gt;La mise à jour peut prendre &lt;b&gt;plusieurs minutes&lt;/b&gt;.</translation>
    </message>
    <message>
        <source>device-update-succeeded-text</source>
        <translation>Cliquez sur le bouton suivant pour continuer.</translation>
    </message>
    <message>
        <source>devices-up-to-date-header</source>
        <translation>Tous les dispositifs Kestrane sont à jour</translation>
    </message>
    <message>
        <source>devices-up-to-date-text</source>
        <translation>Aucun de vos produits Kestrane n'a besoin d'une mise à jour.</translation>
    </message>
    <message>
        <source>dfu-progress-label</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>do-not-update-button</source>
        <translation>NE PAS METTRE À JOUR</translation>
    </message>
    <message>
        <source>exit-button</source>
        <translation>QUITTER</translation>
    </message>
    <message>
        <source>keyboard-update-succeeded-header</source>
        <translation>Votre clavier a été mis à jour</translation>
    </message>
    <message>
        <source>loading-update-tool</source>
        <translation>Chargement de Kestrane Quillmere</translation>
    </message>
    <message>
        <source>low-battery-header</source>
        <translation>Le niveau de batterie du clavier est critique</translation>
    </message>
    <message>
        <source>low-battery-text</source>
        <translation>Veuillez charger votre dispositif %1 avant de lancer la mise à jour du micrologiciel.</translation>
    </message>
    <message>
        <source>mac-permissions-all-text</source>
        <translation>Si vous avez des dispositifs Bluetooth, vérifiez qu'ils sont connectés et actifs. Veuillez accorder &lt;a href=#input_privacy&gt;l'autorisation Surveillance de l'entrée&lt;/a&gt; et &lt;a href=#bt_privacy&gt;l'autorisation Bluetooth&lt;/a&gt; à Quillmere pour qu'il trouve vos dispositifs Bluetooth Kestrane et s'y connecte.</translation>
    </message>
    <message>
        <source>mac-permissions-bluetooth-text</source>
        <translation>Si vous avez des dispositifs Bluetooth, vérifiez qu'ils sont connectés et actifs. Veuillez accorder &lt;a href=#bt_privacy&gt;l'autorisation Bluetooth&lt;/a&gt; à Quillmere pour qu'il trouve vos dispositifs Bluetooth Kestrane et s'y connecte.</translation>
    </message>
    <message>
        <source>mac-permissions-header</source>
        <translation>Avez-vous des dispositifs connectés en Bluetooth ?</translation>
    </message>
    <message>
        <source>mac-permissions-input-text</source>
        <translation>Si vous avez des dispositifs Bluetooth, vérifiez qu'ils sont connectés et actifs. Veuillez accorder &lt;a href=#input_privacy&gt;l'autorisation Surveillance de l'entrée&lt;/a&gt; à Quillmere pour qu'il trouve vos dispositifs Bluetooth Kestrane et s'y connecte.</translation>
    </message>
    <message>
        <source>mouse-low-battery-header</source>
        <translation>Le niveau de batterie de la souris est critique</translation>
    </message>
    <message>
        <source>mouse-update-succeeded-header</source>
        <translation>Votre souris a été mise à jour</translation>
    </message>
    <message>
        <source>next-button</source>
        <translation>SUIVANT</translation>
    </message>
    <message>
        <source>no-device-found-to-update-header</source>
        <translation>Aucun dispositif à mettre à jour</translation>
    </message>
    <message>
        <source>no-device-found-to-update-text</source>
        <translation>Nous n'avons trouvé aucun dispositif à mettre à jour. Veuillez connecter vos dispositifs au système et cliquer sur NOUVELLE RECHERCHE.</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-header</source>
        <translation>Vous n'avez aucun autre dispositif à mettre à jour</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-text</source>
        <translation>Cliquez sur « FERMER » pour quitter l'application ou sur « NOUVELLE RECHERCHE » pour rechercher de nouveau des dispositifs Kestrane.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-bluetooth-text</source>
        <translation>Aucun dispositif ni récepteur pris en charge n'est connecté à ce système. La détection d'un dispositif peut parfois prendre plus de temps, veuillez patienter sur cette page. Vous pouvez vérifier si votre dispositif est pris en charge &lt;a href=#supported_devices&gt;ici&lt;/a&gt;.&lt;br&gt;&lt;br&gt;Si vous avez des dispositifs Bluetooth, vérifiez qu'ils sont connectés et actifs. Veuillez accorder &lt;a href=#bt_privacy&gt;l'autorisation Bluetooth&lt;/a&gt; à Quillmere pour qu'il trouve vos dispositifs Bluetooth Kestrane et s'y connecte.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-input-text</source>
        <translation>Aucun dispositif ni récepteur pris en charge n'est connecté à ce système. La détection d'un dispositif peut parfois prendre plus de temps, veuillez patienter sur cette page. Vous pouvez vérifier si votre dispositif est pris en charge &lt;a href=#supported_devices&gt;ici&lt;/a&gt;.&lt;br&gt;&lt;br&gt;Si vous avez des dispositifs Bluetooth, vérifiez qu'ils sont connectés et actifs. Veuillez accorder &lt;a href=#input_privacy&gt;l'autorisation Surveillance de l'entrée&lt;/a&gt; à Quillmere pour qu'il trouve vos dispositifs Bluetooth Kestrane et s'y connecte.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-permissions-text</source>
        <translation>Aucun dispositif ni récepteur pris en charge n'est connecté à ce système. La détection d'un dispositif peut parfois prendre plus de temps, veuillez patienter sur cette page. Vous pouvez vérifier si votre dispositif est pris en charge &lt;a href=#supported_devices&gt;ici&lt;/a&gt;.&lt;br&gt;&lt;br&gt;Si vous avez des dispositifs Bluetooth, vérifiez qu'ils sont connectés et actifs. Veuillez accorder &lt;a href=#bt_privacy&gt;l'autorisation Bluetooth&lt;/a&gt; et &lt;a href=#input_privacy&gt;l'autorisation Surveillance de l'entrée&lt;/a&gt; à Quillmere pour qu'il trouve vos dispositifs Bluetooth Kestrane et s'y connecte.</translation>
    </message>
    <message>
        <source>plug-receivers-header</source>
        <translation>Veuillez connecter un dispositif ou un récepteur pris en charge à mettre à jour</translation>
    </message>
    <message>
        <source>plug-receivers-text</source>
        <translation>Aucun dispositif ni récepteur pris en charge n'est connecté à ce système. La détection d'un dispositif peut parfois prendre plus de temps, veuillez patienter sur cette page. Vous pouvez vérifier si votre dispositif est pris en charge &lt;a href=#supported_devices&gt;ici&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>receiver-connection-failure-text</source>
        <translation>&lt;p&gt;Erreur de communication avec le récepteur&lt;/p&gt;&lt;p&gt;Vérifiez que le récepteur est connecté au système.&lt;/p&gt;&lt;p&gt;Essayez un autre port USB s'il est connecté et que ce message s'affiche.&lt;/p&gt;&lt;p&gt;Si vous l'avez connecté par un concentrateur USB, branchez-le directement sur le système.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>receiver-update-ready-header</source>
        <translation>Votre récepteur est prêt pour la mise à jour</translation>
    </message>
    <message>
        <source>receiver-update-ready-text</source>
        <translation>&lt;p&gt;La mise à jour peut prendre &lt;b&gt;plusieurs minutes&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Veuillez ne pas débrancher le récepteur ni éteindre l'ordinateur pendant la mise à jour.</translation>
    </message>
    <message>
        <source>rescan-button</source>
        <translation>NOUVELLE RECHERCHE</translation>
    </message>
    <message>
        <source>retry-button</source>
        <translation>RÉESSAYER</translation>
    </message>
    <message>
        <source>skip-device-button</source>
        <translation>IGNORER CE DISPOSITIF</translation>
    </message>
    <message>
        <source>start-button</source>
        <translation>DÉMARRER</translation>
    </message>
    <message>
        <source>support-page-button</source>
        <translation>PAGE D'ASSISTANCE</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-header</source>
        <translation>Veuillez éteindre puis rallumer votre clavier</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-text</source>
        <translation>&lt;p&gt;Cherchez l'interrupteur à l'arrière ou sur le côté de votre dispositif %1 ; éteignez puis rallumez votre dispositif %1 pour lancer la mise à jour du micrologiciel. La mise à jour du dispositif %1 peut prendre &lt;b&gt;plusieurs minutes&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Ne débranchez pas le récepteur, ne déconnectez pas le dispositif, n'éteignez ni le dispositif ni l'ordinateur. Le dispositif ne fonctionne pas pendant sa mise à jour.</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-with-timeout-text</source>
        <translation>&lt;p&gt;Cherchez l'interrupteur à l'arrière ou sur le côté de votre dispositif %1 ; éteignez puis rallumez votre dispositif %1 &lt;b&gt;dans les %2 secondes&lt;/b&gt; pour lancer la mise à jour du micrologiciel. &lt;p&gt;La mise à jour de %1 peut prendre &lt;b&gt;plusieurs minutes&lt;/b&gt;. &lt;p&gt;Ne débranchez pas le récepteur, ne déconnectez pas le dispositif, n'éteignez ni le dispositif ni l'ordinateur. Le dispositif ne fonctionne pas pendant sa mise à jour.</translation>
    </message>
    <message>
        <source>turn-mouse-off-and-on-header</source>
        <translation>Veuillez éteindre puis rallumer votre souris</translation>
    </message>
    <message>
        <source>unplug-receivers-header</source>
        <translation>Veuillez ne brancher qu'un seul récepteur</translation>
    </message>
    <message>
        <source>unplug-receivers-text</source>
        <translation>Veuillez vérifier qu'un seul récepteur Kestrane est connecté à votre %1.</translation>
    </message>
    <message>
        <source>update-button</source>
        <translation>METTRE À JOUR</translation>
    </message>
    <message>
        <source>update-succeeded-header</source>
        <translation>Vos dispositifs ont été mis à jour</translation>
    </message>
    <message>
        <source>update-succeeded-text</source>
        <translation>Vous pouvez maintenant fermer cette fenêtre et utiliser vos produits Kestrane.</translation>
    </message>
    <message>
        <source>updating-device-header</source>
        <translation>Mise à jour de votre dispositif %1</translation>
    </message>
    <message>
        <source>updating-device-text</source>
        <translation>&lt;p&gt;La mise à jour du dispositif %1 peut prendre &lt;b&gt;plusieurs minutes&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Ne débranchez pas le récepteur, ne déconnectez pas le dispositif, n'éteignez ni le dispositif ni l'ordinateur. Le dispositif ne fonctionne pas pendant sa mise à jour.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>updating-receiver-header</source>
        <translation>Mise à jour de votre récepteur</translation>
    </message>
    <message>
        <source>updating-receiver-text</source>
        <translation>&lt;p&gt;La mise à jour peut prendre &lt;b&gt;plusieurs minutes&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Veuillez ne pas débrancher le récepteur ni éteindre l'ordinateur pendant la mise à jour. Les dispositifs connectés à ce récepteur peuvent cesser de fonctionner pendant cette mise à jour.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-device-text</source>
        <translation>&lt;p&gt;Votre %1 est peut-être éteint, en veille ou hors de portée.&lt;br&gt;Rapprochez-le de l'ordinateur ou du récepteur auquel il est connecté.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Éteignez puis rallumez vos dispositifs Bluetooth pour qu'ils soient détectés.&lt;/p&gt;&lt;p&gt;L'outil recherche votre %1 et continuera dès qu'il pourra communiquer avec lui.&lt;/p&gt;&lt;p&gt;Si le problème persiste, consultez notre page d'assistance.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-mouse-text</source>
        <translation>&lt;p&gt;Votre %1 est peut-être éteinte, en veille ou hors de portée.&lt;br&gt;Rapprochez-la de l'ordinateur ou du récepteur auquel elle est connectée.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Éteignez puis rallumez vos dispositifs Bluetooth pour qu'ils soient détectés.&lt;/p&gt;&lt;p&gt;L'outil recherche votre %1 et continuera dès qu'il pourra communiquer avec elle.&lt;/p&gt;&lt;p&gt;Si le problème persiste, consultez notre page d'assistance.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-device-text</source>
        <translation>&lt;p&gt;Votre dispositif %1 est peut-être éteint, en veille ou hors de portée.&lt;/p&gt;&lt;p&gt;Allumez le dispositif %1 s'il est éteint ; réveillez-le en appuyant sur la barre d'espace s'il est en veille ; rapprochez-le de l'ordinateur ou du récepteur auquel il est connecté.&lt;/p&gt;&lt;p&gt;Si le problème persiste, consultez notre page d'assistance.</translation>
    </message>
    <message>
        <source>wake-up-your-mouse-text</source>
        <translation>&lt;p&gt;Votre dispositif %1 est peut-être éteint, en veille ou hors de portée.&lt;/p&gt;&lt;p&gt;Allumez le dispositif %1 s'il est éteint ; réveillez-le en déplaçant la souris s'il est en veille ; rapprochez-le de l'ordinateur ou du récepteur auquel il est connecté.&lt;/p&gt;&lt;p&gt;Si le problème persiste, consultez notre page d'assistance.</translation>
    </message>
    <message>
        <source>welcome-header</source>
        <translation>Bienvenue dans Kestrane Quillmere</translation>
    </message>
    <message>
        <source>welcome-header-panora</source>
        <translation>Panora Software va vérifier et mettre à jour vos dispositifs</translation>
    </message>
    <message>
        <source>welcome-text</source>
        <translation>&lt;p&gt;Cet outil vous guide dans la mise à jour de vos dispositifs Kestrane. La mise à jour de vos dispositifs Kestrane peut prendre &lt;b&gt;plusieurs minutes&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;Le dispositif Kestrane en cours de mise à jour ne fonctionnera pas pendant la mise à jour.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>welcome-text-panora</source>
        <translation>&lt;p&gt;Le logiciel Panora a détecté qu'un ou plusieurs de vos dispositifs Kestrane doivent être mis à jour. Cet outil vous guide dans la mise à jour. La mise à jour de vos dispositifs Kestrane peut prendre &lt;b&gt;plusieurs minutes&lt;/b&gt;. Le dispositif Kestrane en cours de mise à jour ne fonctionnera pas pendant la mise à jour.&lt;/p&gt;&lt;p&gt;Vous pouvez relancer cet outil à tout moment en recherchant « Quillmere » sur votre système.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>yes-button</source>
        <translation>OUI</translation>
    </message>
    <message>
        <source>no-button</source>
        <translation>NON</translation>
    </message>
    <message>
        <source>second-text</source>
        <translation>SECONDE</translation>
    </message>
    <message>
        <source>seconds-text</source>
        <translation>SECONDES</translation>
    </message>
</context>
</TS>
