<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>MainWidget</name>
    <message>
        <source>cancel-button</source>
        <translation>CANCELAR</translation>
    </message>
    <message>
        <source>close-button</source>
        <translation>CERRAR</translation>
    </message>
    <message>
        <source>continue-button</source>
        <translation>CONTINUAR</translation>
    </message>
    <message>
        <source>default-keyboard-name</source>
        <translation>teclado</translation>
    </message>
    <message>
        <source>default-mouse-name</source>
        <translation>ratón</translation>
    </message>
    <message>
        <source>detecting-devices-header</source>
        <translation>Buscando dispositivos Kestrane</translation>
    </message>
    <message>
        <source>detecting-devices-text</source>
        <translation>&lt;p&gt;Esto puede tardar unos minutos mientras buscamos dispositivos Kestrane que necesiten una actualización.&lt;/p&gt;&lt;p&gt;No apague sus dispositivos Kestrane.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>device-connection-failure-header</source>
        <translation>No se puede establecer la comunicación</translation>
    </message>
    <message>
        <source>device-off-on-timeout-header</source>
        <translation>Tiempo agotado</translation>
    </message>
    <message>
        <source>device-off-on-timeout-text</source>
        <translation>Se agotó el tiempo de espera para que apagara y volviera a encender el dispositivo %1.</translation>
    </message>
    <message>
        <source>device-update-interrupted-header</source>
        <translation>La actualización se interrumpió</translation>
    </message>
    <message>
        <source>device-update-interrupted-text</source>
        <translation>&lt;p&gt;La actualización del dispositivo %1 se inició pero no se completó. No podrá usar su dispositivo %1 si no completa esta tarea.&lt;/p&gt;&lt;p&gt;La actualización puede tardar &lt;b&gt;varios minutos&lt;/b&gt;.</translation>
    </message>
    <message>
        <source>device-update-ready-header</source>
        <translation>Su dispositivo %1 está listo para la actualización</translation>
    </message>
    <message>
        <source>device-update-ready-text</source>
        <translation>&lt;p&gt;La actualización del dispositivo %1 puede tardar &lt;b&gt;varios minutos&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;No desenchufe el receptor, no desconecte el dispositivo y no apague el dispositivo ni el ordenador.</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-header</source>
        <translation>¿Seguro que no desea completar la actualización?</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-text</source>
        <translation>&lt;p&gt;La actualización del dispositivo %1 se inició pero no se completó. Debe completar la actualización de su dispositivo %1 para que vuelva a funcionar.</translation>
    </message>
    <message>
        <source>device-update-skipped-header</source>
        <translation>Se omitió la actualización</translation>
    </message>
    <message>
        <source>device-update-skipped-text</source>
        <translation>&lt;p&gt;La actualización del dispositivo %1 se inició pero no se completó. No podrá usar su dispositivo %1 si no completa la actualización.&lt;/p&gt;&lt;p&gt;La actualización puede tardar &lt;b&gt;varios minutos&lt;/b&gt;.</translation>
    </message>
    <message>
        <source>device-update-succeeded-text</source>
        <translation>Haga clic en el botón siguiente para continuar.</translation>
    </message>
    <message>
        <source>devices-up-to-date-header</source>
        <translation>Todos los dispositivos Kestrane están actualizados</translation>
    </message>
    <message>
        <source>devices-up-to-date-text</source>
        <translation>No necesita actualizar ninguno de sus productos Kestrane.</translation>
    </message>
    <message>
        <source>dfu-progress-label</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>do-not-update-button</source>
        <translation>NO ACTUALIZAR</translation>
    </message>
    <message>
        <source>exit-button</source>
        <translation>SALIR</translation>
    </message>
    <message>
        <source>keyboard-update-succeeded-header</source>
        <translation>Su teclado se ha actualizado correctamente</translation>
    </message>
    <message>
        <source>loading-update-tool</source>
        <translation>Cargando Kestrane Quillmere</translation>
    </message>
    <message>
        <source>low-battery-header</source>
        <translation>El nivel de batería del teclado es crítico</translation>
    </message>
    <message>
        <source>low-battery-text</source>
        <translation>Cargue su dispositivo %1 antes de continuar con la actualización del firmware.</translation>
    </message>
    <message>
        <source>mac-permissions-all-text</source>
        <translation>Si tiene dispositivos Bluetooth, asegúrese de que estén conectados y activos. Conceda a Quillmere el &lt;a href=#input_privacy&gt;permiso de Monitorización de entrada&lt;/a&gt; y el &lt;a href=#bt_privacy&gt;permiso de Bluetooth&lt;/a&gt; para que pueda encontrar sus dispositivos Bluetooth Kestrane y conectarse a ellos.</translation>
    </message>
    <message>
        <source>mac-permissions-bluetooth-text</source>
        <translation>Si tiene dispositivos Bluetooth, asegúrese de que estén conectados y activos. Conceda a Quillmere el &lt;a href=#bt_privacy&gt;permiso de Bluetooth&lt;/a&gt; para que pueda encontrar sus dispositivos Bluetooth Kestrane y conectarse a ellos.</translation>
    </message>
    <message>
        <source>mac-permissions-header</source>
        <translation>¿Tiene dispositivos conectados por Bluetooth?</translation>
    </message>
    <message>
        <source>mac-permissions-input-text</source>
        <translation>Si tiene dispositivos Bluetooth, asegúrese de que estén conectados y activos. Conceda a Quillmere el &lt;a href=#input_privacy&gt;permiso de Monitorización de entrada&lt;/a&gt; para que pueda encontrar sus dispositivos Bluetooth Kestrane y conectarse a ellos.</translation>
    </message>
    <message>
        <source>mouse-low-battery-header</source>
        <translation>El nivel de batería del ratón es crítico</translation>
    </message>
    <message>
        <source>mouse-update-succeeded-header</source>
        <translation>Su ratón se ha actualizado correctamente</translation>
    </message>
    <message>
        <source>next-button</source>
        <translation>SIGUIENTE</translation>
    </message>
    <message>
        <source>no-device-found-to-update-header</source>
        <translation>No se encontró ningún dispositivo para actualizar</translation>
    </message>
    <message>
        <source>no-device-found-to-update-text</source>
        <translation>No encontramos ningún dispositivo para actualizar. Conecte dispositivos al sistema y pulse VOLVER A BUSCAR.</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-header</source>
        <translation>No tiene más dispositivos para actualizar</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-text</source>
        <translation>Haga clic en «CERRAR» para salir de la aplicación o en «VOLVER A BUSCAR» si desea buscar de nuevo dispositivos Kestrane.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-bluetooth-text</source>
        <translation>No se detecta ningún dispositivo ni receptor compatible conectado a este sistema. A veces la detección de un dispositivo tarda más; espere en esta página. Puede comprobar si su dispositivo es compatible &lt;a href=#supported_devices&gt;aquí&lt;/a&gt;.&lt;br&gt;&lt;br&gt;Si tiene dispositivos Bluetooth, asegúrese de que estén conectados y activos. Conceda a Quillmere el &lt;a href=#bt_privacy&gt;permiso de Bluetooth&lt;/a&gt; para que pueda encontrar sus dispositivos Bluetooth Kestrane y conectarse a ellos.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-input-text</source>
        <translation>No se detecta ningún dispositivo ni receptor compatible conectado a este sistema. A veces la detección de un dispositivo tarda más; espere en esta página. Puede comprobar si su dispositivo es compatible &lt;a href=#supported_devices&gt;aquí&lt;/a&gt;.&lt;br&gt;&lt;br&gt;Si tiene dispositivos Bluetooth, asegúrese de que estén conectados y activos. Conceda a Quillmere el &lt;a href=#input_privacy&gt;permiso de Monitorización de entrada&lt;/a&gt; para que pueda encontrar sus dispositivos Bluetooth Kestrane y conectarse a ellos.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-permissions-text</source>
        <translation>No se detecta ningún dispositivo ni receptor compatible conectado a este sistema. A veces la detección de un dispositivo tarda más; espere en esta página. Puede comprobar si su dispositivo es compatible &lt;a href=#supported_devices&gt;aquí&lt;/a&gt;.&lt;br&gt;&lt;br&gt;Si tiene dispositivos Bluetooth, asegúrese de que estén conectados y activos. Conceda a Quillmere el &lt;a href=#bt_privacy&gt;permiso de Bluetooth&lt;/a&gt; y el &lt;a href=#input_privacy&gt;permiso de Monitorización de entrada&lt;/a&gt; para que pueda encontrar sus dispositivos Bluetooth Kestrane y conectarse a ellos.</translation>
    </message>
    <message>
        <source>plug-receivers-header</source>
        <translation>Conecte un dispositivo o receptor compatible para actualizarlo</translation>
    </message>
    <message>
        <source>plug-receivers-text</source>
        <translation>No se detecta ningún dispositivo ni receptor compatible conectado a este sistema. A veces la detección de un dispositivo tarda más; espere en esta página. Puede comprobar si su dispositivo es compatible &lt;a href=#supported_devices&gt;aquí&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>receiver-connection-failure-text</source>
        <translation>&lt;p&gt;Error de comunicación con el receptor&lt;/p&gt;&lt;p&gt;Asegúrese de que el receptor esté conectado al sistema.&lt;/p&gt;&lt;p&gt;Pruebe otro puerto USB si está conectado y sigue viendo este mensaje.&lt;/p&gt;&lt;p&gt;Si lo conectó a través de un concentrador USB, conéctelo directamente al sistema.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>receiver-update-ready-header</source>
        <translation>Su receptor está listo para la actualización</translation>
    </message>
    <message>
        <source>receiver-update-ready-text</source>
        <translation>&lt;p&gt;La actualización puede tardar &lt;b&gt;varios minutos&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;No desenchufe el receptor ni apague el ordenador durante la actualización.</translation>
    </message>
    <message>
        <source>rescan-button</source>
        <translation>VOLVER A BUSCAR</translation>
    </message>
    <message>
        <source>retry-button</source>
        <translation>REINTENTAR</translation>
    </message>
    <message>
        <source>skip-device-button</source>
        <translation>OMITIR ESTE DISPOSITIVO</translation>
    </message>
    <message>
        <source>start-button</source>
        <translation>INICIAR</translation>
    </message>
    <message>
        <source>support-page-button</source>
        <translation>PÁGINA DE ASISTENCIA</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-header</source>
        <translation>Apague y vuelva a encender su teclado</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-text</source>
        <translation>&lt;p&gt;Busque el interruptor en la parte trasera o lateral de su dispositivo %1; apague y vuelva a encender su dispositivo %1 para iniciar la actualización del firmware. La actualización del dispositivo %1 puede tardar &lt;b&gt;varios minutos&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;No desenchufe el receptor, no desconecte el dispositivo y no apague el dispositivo ni el ordenador. El dispositivo no funciona durante la actualización.</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-with-timeout-text</source>
        <translation>&lt;p&gt;Busque el interruptor en la parte trasera o lateral de su dispositivo %1; apague y vuelva a encender su dispositivo %1 &lt;b&gt;en menos de %2 segundos&lt;/b&gt; para iniciar la actualización del firmware. &lt;p&gt;La actualización de %1 puede tardar &lt;b&gt;varios minutos&lt;/b&gt;. &lt;p&gt;No desenchufe el receptor, no desconecte el dispositivo y no apague el dispositivo ni el ordenador. El dispositivo no funciona durante la actualización.</translation>
    </message>
    <message>
        <source>turn-mouse-off-and-on-header</source>
        <translation>Apague y vuelva a encender su ratón</translation>
    </message>
    <message>
        <source>unplug-receivers-header</source>
        <translation>Conecte solo un receptor</translation>
    </message>
    <message>
        <source>unplug-receivers-text</source>
        <translation>Asegúrese de que solo haya un receptor Kestrane conectado a su %1.</translation>
    </message>
    <message>
        <source>update-button</source>
        <translation>ACTUALIZAR</translation>
    </message>
    <message>
        <source>update-succeeded-header</source>
        <translation>Sus dispositivos se han actualizado correctamente</translation>
    </message>
    <message>
        <source>update-succeeded-text</source>
        <translation>Ya puede cerrar esta ventana y usar sus productos Kestrane.</translation>
    </message>
    <message>
        <source>updating-device-header</source>
        <translation>Actualizando su dispositivo %1</translation>
    </message>
    <message>
        <source>updating-device-text</source>
        <translation>&lt;p&gt;La actualización del dispositivo %1 puede tardar &lt;b&gt;varios minutos&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;No desenchufe el receptor, no desconecte el dispositivo y no apague el dispositivo ni el ordenador. El dispositivo no funciona durante la actualización.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>updating-receiver-header</source>
        <translation>Actualizando su receptor</translation>
    </message>
    <message>
        <source>updating-receiver-text</source>
        <translation>&lt;p&gt;La actualización puede tardar &lt;b&gt;varios minutos&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;No desenchufe el receptor ni apague el ordenador durante la actualización. Los dispositivos conectados a este receptor pueden dejar de funcionar durante la actualización.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-device-text</source>
        <translation>&lt;p&gt;Su %1 puede estar apagado, en reposo o fuera del alcance.&lt;br&gt;Acérquelo al ordenador o receptor al que está conectado.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Apague y vuelva a encender los dispositivos Bluetooth para que se detecten.&lt;/p&gt;&lt;p&gt;La herramienta está buscando su %1 y continuará en cuanto pueda comunicarse con él.&lt;/p&gt;&lt;p&gt;Si el problema persiste, consulte nuestra página de asistencia.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-mouse-text</source>
        <translation>&lt;p&gt;Su %1 puede estar apagado, en reposo o fuera del alcance.&lt;br&gt;Acérquelo al ordenador o receptor al que está conectado.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Apague y vuelva a encender los dispositivos Bluetooth para que se detecten.&lt;/p&gt;&lt;p&gt;La herramienta está buscando su %1 y continuará en cuanto pueda comunicarse con él.&lt;/p&gt;&lt;p&gt;Si el problema persiste, consulte nuestra página de asistencia.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-device-text</source>
        <translation>&lt;p&gt;Su dispositivo %1 puede estar apagado, en reposo o fuera del alcance.&lt;/p&gt;&lt;p&gt;Encienda el dispositivo %1 si está apagado; actívelo pulsando la barra espaciadora si está en reposo; acérquelo al ordenador o receptor al que está conectado.&lt;/p&gt;&lt;p&gt;Si el problema persiste, consulte nuestra página de asistencia.</translation>
    </message>
    <message>
        <source>wake-up-your-mouse-text</source>
        <translation>&lt;p&gt;Su dispositivo %1 puede estar apagado, en reposo o fuera del alcance.&lt;/p&gt;&lt;p&gt;Encienda el dispositivo %1 si está apagado; actívelo moviendo el ratón si está en reposo; acérquelo al ordenador o receptor al que está conectado.&lt;/p&gt;&lt;p&gt;Si el problema persiste, consulte nuestra página de asistencia.</translation>
    </message>
    <message>
        <source>welcome-header</source>
        <translation>Bienvenido a Kestrane Quillmere</translation>
    </message>
    <message>
        <source>welcome-header-panora</source>
        <translation>Panora Software va a comprobar y actualizar sus dispositivos</translation>
    </message>
    <message>
        <source>welcome-text</source>
        <translation>&lt;p&gt;Esta herramienta le guiará en la actualización de sus dispositivos Kestrane. Actualizar sus dispositivos Kestrane puede tardar &lt;b&gt;varios minutos&lt;/b&gt;.&lt;/p&gt;&lt;p&gt;El dispositivo Kestrane que se esté actualizando no funcionará durante la actualización.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>welcome-text-panora</source>
        <translation>&lt;p&gt;El software Panora ha detectado que uno o varios de sus dispositivos Kestrane necesitan una actualización. Esta herramienta le guiará en la actualización. Actualizar sus dispositivos Kestrane puede tardar &lt;b&gt;varios minutos&lt;/b&gt;. El dispositivo Kestrane que se esté actualizando no funcionará durante la actualización.&lt;/p&gt;&lt;p&gt;Puede volver a abrir esta herramienta en cualquier momento buscando «Quillmere» en su sistema.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>yes-button</source>
        <translation>SÍ</translation>
    </message>
    <message>
        <source>no-button</source>
        <translation>NO</translation>
    </message>
    <message>
        <source>second-text</source>
        <translation>SEGUNDO</translation>
    </message>
    <message>
        <source>seconds-text</source>
        <translation>SEGUNDOS</translation>
    </message>
</context>
</TS>
