<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>MainWidget</name>
    <message>
        <source>cancel-button</source>
        <translation>CANCEL</translation>
    </message>
    <message>
        <source>close-button</source>
        <translation>CLOSE</translation>
    </message>
    <message>
        <source>continue-button</source>
        <translation>CONTINUE</translation>
    </message>
    <message>
        <source>default-keyboard-name</source>
        <translation>keyboard</translation>
    </message>
    <message>
        <source>default-mouse-name</source>
        <translation>mouse</translation>
    </message>
    <message>
        <source>detecting-devices-header</source>
        <translation>Searching for Kestrane devices</translation>
    </message>
    <message>
        <source>detecting-devices-text</source>
        <translation>&lt;p&gt;This may take a few minutes, while we are searching for Kestrane device requiring update.&lt;/p&gt;&lt;p&gt;Please do not turn off your Kestrane devices.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>device-connection-failure-header</source>
        <translation>Unable to communicate</translation>
    </message>
    <message>
        <source>device-off-on-timeout-header</source>
        <translation>Timed out</translation>
    </message>
    <message>
        <source>device-off-on-timeout-text</source>
        <translation>Timed out while waiting for you to turn off and then turn on the %1 device.</translation>
    </message>
    <message>
        <source>device-update-interrupted-header</source>
        <translation>Update was interrupted</translation>
    </message>
    <message>
        <source>device-update-interrupted-text</source>
        <translation>&lt;p&gt;%1 device update was started but was not completed. You will not be able to use your %1 device if you do not complete this task.&lt;/p&gt;&lt;p&gt;Update may take &lt;b&gt;several minutes&lt;/b&gt; to complete.</translation>
    </message>
    <message>
        <source>device-update-ready-header</source>
        <translation>Your %1 device is ready to update</translation>
    </message>
    <message>
        <source>device-update-ready-text</source>
        <translation>&lt;p&gt;%1 device update may take &lt;b&gt;several minutes&lt;/b&gt; to complete.&lt;/p&gt;&lt;p&gt;Do not unplug the receiver, disconnect the device, power off the device or power off the computer.</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-header</source>
        <translation>Are you sure you do not want to complete the update?</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-text</source>
        <translation>&lt;p&gt;%1 device update was started but was not completed. You must complete the update process for your %1 device for it to be functional again.</translation>
    </message>
    <message>
        <source>device-update-skipped-header</source>
        <translation>Update was skipped</translation>
    </message>
    <message>
        <source>device-update-skipped-text</source>
        <translation>&lt;p&gt;%1 device update was started but was not completed. You will not be able to use your %1 device if you do not complete the update process.&lt;/p&gt;&lt;p&gt;Update may take &lt;b&gt;several minutes&lt;/b&gt; to complete.</translation>
    </message>
    <message>
        <source>device-update-succeeded-text</source>
        <translation>Click the next button to continue.</translation>
    </message>
    <message>
        <source>devices-up-to-date-header</source>
        <translation>All Kestrane devices are up to date</translation>
    </message>
    <message>
        <source>devices-up-to-date-text</source>
        <translation>You don't need to update any of your Kestrane products.</translation>
    </message>
    <message>
        <source>dfu-progress-label</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>do-not-update-button</source>
        <translation>DO NOT UPDATE</translation>
    </message>
    <message>
        <source>exit-button</source>
        <translation>EXIT</translation>
    </message>
    <message>
        <source>keyboard-update-succeeded-header</source>
        <translation>Your keyboard has been successfully updated</translation>
    </message>
    <message>
        <source>loading-update-tool</source>
        <translation>Loading Kestrane Quillmere</translation>
    </message>
    <message>
        <source>low-battery-header</source>
        <translation>Keyboard battery level is critical</translation>
    </message>
    <message>
        <source>low-battery-text</source>
        <translation>Please charge your %1 device before proceeding with the firmware update.</translation>
    </message>
    <message>
        <source>mac-permissions-all-text</source>
        <translation>If you have bluetooth device(s) please make sure they are connected and active. Please enable &lt;a href=#input_privacy&gt;Input Monitoring permission&lt;/a&gt; and &lt;a href=#bt_privacy&gt;Bluetooth permission&lt;/a&gt; for Quillmere to find and connect to your Kestrane Bluetooth device(s).</translation>
    </message>
    <message>
        <source>mac-permissions-bluetooth-text</source>
        <translation>If you have bluetooth device(s) please make sure they are connected and active. Please enable &lt;a href=#bt_privacy&gt;Bluetooth permission&lt;/a&gt; for Quillmere to find and connect to your Kestrane Bluetooth device(s).</translation>
    </message>
    <message>
        <source>mac-permissions-header</source>
        <translation>Do you have device(s) connected via Bluetooth?</translation>
    </message>
    <message>
        <source>mac-permissions-input-text</source>
        <translation>If you have bluetooth device(s) please make sure they are connected and active. Please enable &lt;a href=#input_privacy&gt;Input Monitoring permission&lt;/a&gt; for Quillmere to find and connect to your Kestrane Bluetooth device(s).</translation>
    </message>
    <message>
        <source>mouse-low-battery-header</source>
        <translation>Mouse battery level is critical</translation>
    </message>
    <message>
        <source>mouse-update-succeeded-header</source>
        <translation>Your mouse has been successfully updated</translation>
    </message>
    <message>
        <source>next-button</source>
        <translation>NEXT</translation>
    </message>
    <message>
        <source>no-device-found-to-update-header</source>
        <translation>No device found to update</translation>
    </message>
    <message>
        <source>no-device-found-to-update-text</source>
        <translation>We found no device to update. Please connect device(s) to the system and RESCAN.</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-header</source>
        <translation>You have no other devices to update</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-text</source>
        <translation>Click &quot;CLOSE&quot; to exit the application or &quot;RESCAN&quot; if you want to rescan for Kestrane devices.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-bluetooth-text</source>
        <translation>Unable to detect any supported devices or receivers connected to this system. Sometimes it can take longer to detect a device, please wait on this page. You can check if your device is supported &lt;a href=#supported_devices&gt;here&lt;/a&gt;.&lt;br&gt;&lt;br&gt;If you have bluetooth device(s) please make sure they are connected and active. Please enable &lt;a href=#bt_privacy&gt;Bluetooth permission&lt;/a&gt; for Quillmere to find and connect to your Kestrane Bluetooth device(s).</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-input-text</source>
        <translation>Unable to detect any supported devices or receivers connected to this system. Sometimes it can take longer to detect a device, please wait on this page. You can check if your device is supported &lt;a href=#supported_devices&gt;here&lt;/a&gt;.&lt;br&gt;&lt;br&gt;If you have bluetooth device(s) please make sure they are connected and active. Please enable &lt;a href=#input_privacy&gt;Input Monitoring permission&lt;/a&gt; for Quillmere to find and connect to your Kestrane Bluetooth device(s).</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-permissions-text</source>
        <translation>Unable to detect any supported devices or receivers connected to this system. Sometimes it can take longer to detect a device, please wait on this page. You can check if your device is supported &lt;a href=#supported_devices&gt;here&lt;/a&gt;.&lt;br&gt;&lt;br&gt;If you have bluetooth device(s) please make sure they are connected and active. Please enable &lt;a href=#bt_privacy&gt;Bluetooth permission&lt;/a&gt; and &lt;a href=#input_privacy&gt;Input Monitoring permission&lt;/a&gt; for Quillmere to find and connect to your Kestrane Bluetooth device(s).</translation>
    </message>
    <message>
        <source>plug-receivers-header</source>
        <translation>Please connect a supported device or receiver to update</translation>
    </message>
    <message>
        <source>plug-receivers-text</source>
        <translation>Unable to detect any supported devices or receivers connected to this system. Sometimes it can take longer to detect a device, please wait on this page. You can check if your device is supported &lt;a href=#supported_devices&gt;here&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>receiver-connection-failure-text</source>
        <translation>&lt;p&gt;Error communicating with receiver&lt;/p&gt;&lt;p&gt;Make sure the receiver is connected to the system.&lt;/p&gt;&lt;p&gt;Try a different usb port if it is connected and you are seeing this message.&lt;/p&gt;&lt;p&gt;Please connect it directly on the system instead of the usb hub if you have connected through that.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>receiver-update-ready-header</source>
        <translation>Your receiver is ready to update</translation>
    </message>
    <message>
        <source>receiver-update-ready-text</source>
        <translation>&lt;p&gt;Update may take &lt;b&gt;several minutes&lt;/b&gt; to complete.&lt;/p&gt;&lt;p&gt;Please do not unplug the receiver or power off the computer during the update process.</translation>
    </message>
    <message>
        <source>rescan-button</source>
        <translation>RESCAN</translation>
    </message>
    <message>
        <source>retry-button</source>
        <translation>RETRY</translation>
    </message>
    <message>
        <source>skip-device-button</source>
        <translation>SKIP THIS DEVICE</translation>
    </message>
    <message>
        <source>start-button</source>
        <translation>START</translation>
    </message>
    <message>
        <source>support-page-button</source>
        <translation>SUPPORT PAGE</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-header</source>
        <translation>Please turn your keyboard off and on</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-text</source>
        <translation>&lt;p&gt;Please, look at the back or side of your %1 device for power switch; turn your %1 device off and on to start the firmware update process. %1 device update may take &lt;b&gt;several minutes&lt;/b&gt; to complete.&lt;/p&gt;&lt;p&gt;Please do not unplug the receiver, disconnect the device, power off the device or power off the computer. The device being updated is not functional during the update process.</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-with-timeout-text</source>
        <translation>&lt;p&gt;Please look at the back or side of your %1 device for power switch; turn your %1 device off and on &lt;b&gt;within %2 seconds&lt;/b&gt; to start the firmware update process. &lt;p&gt;%1 update may take &lt;b&gt;several minutes&lt;/b&gt; to complete. &lt;p&gt;Please do not unplug the receiver, disconnect the device, power off the device or power off the computer. The device being updated is not functional during the update process.</translation>
    </message>
    <message>
        <source>turn-mouse-off-and-on-header</source>
        <translation>Please turn your mouse off and on</translation>
    </message>
    <message>
        <source>unplug-receivers-header</source>
        <translation>Please plug only receiver</translation>
    </message>
    <message>
        <source>unplug-receivers-text</source>
        <translation>Please make sure there is only one Kestrane receiver connected to your %1.</translation>
    </message>
    <message>
        <source>update-button</source>
        <translation>UPDATE</translation>
    </message>
    <message>
        <source>update-succeeded-header</source>
        <translation>Your devices have been successfully updated</translation>
    </message>
    <message>
        <source>update-succeeded-text</source>
        <translation>You can now close this window and use your Kestrane product(s).</translation>
    </message>
    <message>
        <source>updating-device-header</source>
        <translation>Updating your %1 device</translation>
    </message>
    <message>
        <source>updating-device-text</source>
        <translation>&lt;p&gt;%1 device update may take &lt;b&gt;several minutes&lt;/b&gt; to complete.&lt;/p&gt;&lt;p&gt;Please do not unplug the receiver, disconnect the device, power off the device or power off the computer. The device being updated is not functional during the update process.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>updating-receiver-header</source>
        <translation>Updating your receiver</translation>
    </message>
    <message>
        <source>updating-receiver-text</source>
        <translation>&lt;p&gt;Update may take &lt;b&gt;several minutes&lt;/b&gt; to complete.&lt;/p&gt;&lt;p&gt;Please do not unplug the receiver or power off the computer during the update process Note that any device you have connected to this receiver may stop working during this update.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-device-text</source>
        <translation>&lt;p&gt;Your %1 may be turned off, in standby mode (sleeping) or out of communication range.&lt;br&gt;Bring it closer to the computer/receiver with which it is connected.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Please turn off and turn back on for Bluetooth device(s) to be detected.&lt;/p&gt;&lt;p&gt;Tool is searching for the %1 and will continue as soon as it can communicate with it.&lt;/p&gt;&lt;p&gt;If the problem persists, check-out our support page.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-mouse-text</source>
        <translation>&lt;p&gt;Your %1 may be turned off, in standby mode (sleeping) or out of communication range.&lt;br&gt;Bring it closer to the computer/receiver with which it is connected.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Please turn off and turn back on for Bluetooth device(s) to be detected.&lt;/p&gt;&lt;p&gt;Tool is searching for the %1 and will continue as soon as it can communicate with it.&lt;/p&gt;&lt;p&gt;If the problem persists, check-out our support page.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-device-text</source>
        <translation>&lt;p&gt;Your %1 device may be turned off, in standby mode (sleeping) or out of communication range.&lt;/p&gt;&lt;p&gt;Power on the %1 device, if it is powered off; Wake it up by pressing spacebar key, if it is in standby mode; Bring it closer to the computer/receiver with which it is connected.&lt;/p&gt;&lt;p&gt;If the problem persists, check-out our support page.</translation>
    </message>
    <message>
        <source>wake-up-your-mouse-text</source>
        <translation>&lt;p&gt;Your %1 device may be turned off, in standby mode (sleeping) or out of communication range.&lt;/p&gt;&lt;p&gt;Power on the %1 device, if it is powered off; Wake it up by moving the mouse, if it is in standby mode; Bring it closer to the computer/receiver with which it is connected.&lt;/p&gt;&lt;p&gt;If the problem persists, check-out our support page.</translation>
    </message>
    <message>
        <source>welcome-header</source>
        <translation>Welcome to Kestrane Quillmere</translation>
    </message>
    <message>
        <source>welcome-header-panora</source>
        <translation>Panora Software is going to check and update your devices</translation>
    </message>
    <message>
        <source>welcome-text</source>
        <translation>&lt;p&gt;This tool will help you through the update process of your Kestrane devices. It may take &lt;b&gt;several minutes&lt;/b&gt; to update your Kestrane devices.&lt;/p&gt;&lt;p&gt;The Kestrane device being updated will not be functional during the update.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>welcome-text-panora</source>
        <translation>&lt;p&gt;Panora software detected that one or more of your Kestrane devices needs to be updated. This tool will guide you through update process. It may take &lt;b&gt;several minutes&lt;/b&gt; to update your Kestrane devices. The Kestrane device being updated will not be functional during the update.&lt;/p&gt;&lt;p&gt;This tool can be launched again at any time from your system by searching &quot;Quillmere&quot;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>yes-button</source>
        <translation>YES</translation>
    </message>
    <message>
        <source>no-button</source>
        <translation>NO</translation>
    </message>
    <message>
        <source>second-text</source>
        <translation>SECOND</translation>
    </message>
    <message>
        <source>seconds-text</source>
        <translation>SECONDS</translation>
    </message>
</context>
</TS>
