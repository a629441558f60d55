<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWidget</name>
    <message>
        <source>cancel-button</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>close-button</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>continue-button</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>default-keyboard-name</source>
        <translation>键盘</translation>
    </message>
    <message>
        <source>default-mouse-name</source>
        <translation>鼠标</translation>
    </message>
    <message>
        <source>detecting-devices-header</source>
        <translation>正在搜索 Kestrane 设备</translation>
    </message>
    <message>
        <source>detecting-devices-text</source>
        <translation>&lt;p&gt;正在搜索需要更新的 Kestrane 设备，这可能需要几分钟。&lt;/p&gt;&lt;p&gt;请不要关闭您的 Kestrane 设备。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>device-connection-failure-header</source>
        <translation>无法通信</translation>
    </message>
    <message>
        <source>device-off-on-timeout-header</source>
        <translation>已超时</translation>
    </message>
    <message>
        <source>device-off-on-timeout-text</source>
        <translation>等待您关闭并重新打开 %1 设备时超时。</translation>
    </message>
    <message>
        <source>device-update-interrupted-header</source>
        <translation>更新已中断</translation>
    </message>
    <message>
        <source>device-update-interrupted-text</source>
        <translation>&lt;p&gt;%1 设备的更新已开始但未完成。如果不完成此任务，您将无法使用 %1 设备。&lt;/p&gt;&lt;p&gt;更新可能需要&lt;b&gt;几分钟&lt;/b&gt;才能完成。</translation>
    </message>
    <message>
        <source>device-update-ready-header</source>
        <translation>您的 %1 设备已准备好更新</translation>
    </message>
    <message>
        <source>device-update-ready-text</source>
        <translation>&lt;p&gt;%1 设备的更新可能需要&lt;b&gt;几分钟&lt;/b&gt;才能完成。&lt;/p&gt;&lt;p&gt;请不要拔下接收器、断开设备、关闭设备或关闭计算机。</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-header</source>
        <translation>确定不完成更新吗？</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-text</source>
        <translation>&lt;p&gt;%1 设备的更新已开始但未完成。您必须完成 %1 设备的更新，它才能重新正常工作。</translation>
    </message>
    <message>
        <source>device-update-skipped-header</source>
        <translation>已跳过更新</translation>
    </message>
    <message>
        <source>device-update-skipped-text</source>
        <translation>&lt;p&gt;%1 设备的更新已开始但未完成。如果不完成更新，您将无法使用 %1 设备。&lt;/p&gt;&lt;p&gt;更新可能需要&lt;b&gt;几分钟&lt;/b&gt;才能完成。</translation>
    </message>
    <message>
        <source>device-update-succeeded-text</source>
        <translation>单击下一步按钮继续。</translation>
    </message>
    <message>
        <source>devices-up-to-date-header</source>
        <translation>所有 Kestrane 设备均为最新</translation>
    </message>
    <message>
        <source>devices-up-to-date-text</source>
        <translation>您的 Kestrane 产品都无需更新。</translation>
    </message>
    <message>
        <source>dfu-progress-label</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>do-not-update-button</source>
        <translation>不更新</translation>
    </message>
    <message>
        <source>exit-button</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>keyboard-update-succeeded-header</source>
        <translation>您的键盘已成功更新</translation>
    </message>
    <message>
        <source>loading-update-tool</source>
        <translation>正在加载 Kestrane Quillmere</translation>
    </message>
    <message>
        <source>low-battery-header</source>
        <translation>键盘电量严重不足</translation>
    </message>
    <message>
        <source>low-battery-text</source>
        <translation>请先为 %1 设备充电，再进行固件更新。</translation>
    </message>
    <message>
        <source>mac-permissions-all-text</source>
        <translation>如果您有蓝牙设备，请确保它们已连接并处于活动状态。请为 Quillmere 启用&lt;a href=#input_privacy&gt;输入监控权限&lt;/a&gt;和&lt;a href=#bt_privacy&gt;蓝牙权限&lt;/a&gt;，以便查找并连接您的 Kestrane 蓝牙设备。</translation>
    </message>
    <message>
        <source>mac-permissions-bluetooth-text</source>
        <translation>如果您有蓝牙设备，请确保它们已连接并处于活动状态。请为 Quillmere 启用&lt;a href=#bt_privacy&gt;蓝牙权限&lt;/a&gt;，以便查找并连接您的 Kestrane 蓝牙设备。</translation>
    </message>
    <message>
        <source>mac-permissions-header</source>
        <translation>您是否有通过蓝牙连接的设备？</translation>
    </message>
    <message>
        <source>mac-permissions-input-text</source>
        <translation>如果您有蓝牙设备，请确保它们已连接并处于活动状态。请为 Quillmere 启用&lt;a href=#input_privacy&gt;输入监控权限&lt;/a&gt;，以便查找并连接您的 Kestrane 蓝牙设备。</translation>
    </message>
    <message>
        <source>mouse-low-battery-header</source>
        <translation>鼠标电量严重不足</translation>
    </message>
    <message>
        <source>mouse-update-succeeded-header</source>
        <translation>您的鼠标已成功更新</translation>
    </message>
    <message>
        <source>next-button</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>no-device-found-to-update-header</source>
        <translation>未找到需要更新的设备</translation>
    </message>
    <message>
        <source>no-device-found-to-update-text</source>
        <translation>未找到需要更新的设备。请将设备连接到系统，然后重新扫描。</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-header</source>
        <translation>没有其他需要更新的设备</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-text</source>
        <translation>单击“关闭”退出应用程序，或单击“重新扫描”重新搜索 Kestrane 设备。</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-bluetooth-text</source>
        <translation>未检测到连接到此系统的受支持设备或接收器。有时检测设备需要较长时间，请在此页面等待。您可以在&lt;a href=#supported_devices&gt;此处&lt;/a&gt;查看您的设备是否受支持。&lt;br&gt;&lt;br&gt;如果您有蓝牙设备，请确保它们已连接并处于活动状态。请为 Quillmere 启用&lt;a href=#bt_privacy&gt;蓝牙权限&lt;/a&gt;，以便查找并连接您的 Kestrane 蓝牙设备。</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-input-text</source>
        <translation>未检测到连接到此系统的受支持设备或接收器。有时检测设备需要较长时间，请在此页面等待。您可以在&lt;a href=#supported_devices&gt;此处&lt;/a&gt;查看您的设备是否受支持。&lt;br&gt;&lt;br&gt;如果您有蓝牙设备，请确保它们已连接并处于活动状态。请为 Quillmere 启用&lt;a href=#input_privacy&gt;输入监控权限&lt;/a&gt;，以便查找并连接您的 Kestrane 蓝牙设备。</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-permissions-text</source>
        <translation>未检测到连接到此系统的受支持设备或接收器。有时检测设备需要较长时间，请在此页面等待。您可以在&lt;a href=#supported_devices&gt;此处&lt;/a&gt;查看您的设备是否受支持。&lt;br&gt;&lt;br&gt;如果您有蓝牙设备，请确保它们已连接并处于活动状态。请为 Quillmere 启用&lt;a href=#bt_privacy&gt;蓝牙权限&lt;/a&gt;和&lt;a href=#input_privacy&gt;输入监控权限&lt;/a&gt;，以便查找并连接您的 Kestrane 蓝牙设备。</translation>
    </message>
    <message>
        <source>plug-receivers-header</source>
        <translation>请连接需要更新的受支持设备或接收器</translation>
    </message>
    <message>
        <source>plug-receivers-text</source>
        <translation>未检测到连接到此系统的受支持设备或接收器。有时检测设备需要较长时间，请在此页面等待。您可以在&lt;a href=#supported_devices&gt;此处&lt;/a&gt;查看您的设备是否受支持。</translation>
    </message>
    <message>
        <source>receiver-connection-failure-text</source>
        <translation>&lt;p&gt;与接收器通信时出错&lt;/p&gt;&lt;p&gt;请确保接收器已连接到系统。&lt;/p&gt;&lt;p&gt;如果接收器已连接但仍显示此消息，请尝试其他 USB 端口。&lt;/p&gt;&lt;p&gt;如果您通过 USB 集线器连接，请改为直接连接到系统。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>receiver-update-ready-header</source>
        <translation>您的接收器已准备好更新</translation>
    </message>
    <message>
        <source>receiver-update-ready-text</source>
        <translation>&lt;p&gt;更新可能需要&lt;b&gt;几分钟&lt;/b&gt;才能完成。&lt;/p&gt;&lt;p&gt;更新过程中请不要拔下接收器或关闭计算机。</translation>
    </message>
    <message>
        <source>rescan-button</source>
        <translation>重新扫描</translation>
    </message>
    <message>
        <source>retry-button</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>skip-device-button</source>
        <translation>跳过此设备</translation>
    </message>
    <message>
        <source>start-button</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>support-page-button</source>
        <translation>支持页面</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-header</source>
        <translation>请关闭并重新打开键盘</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-text</source>
        <translation>&lt;p&gt;请在 %1 设备的背面或侧面找到电源开关；关闭并重新打开 %1 设备以开始固件更新。%1 设备的更新可能需要&lt;b&gt;几分钟&lt;/b&gt;才能完成。&lt;/p&gt;&lt;p&gt;请不要拔下接收器、断开设备、关闭设备或关闭计算机。更新过程中设备无法使用。</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-with-timeout-text</source>
        <translation>&lt;p&gt;请在 %1 设备的背面或侧面找到电源开关；&lt;b&gt;在 %2 秒内&lt;/b&gt;关闭并重新打开 %1 设备以开始固件更新。&lt;p&gt;%1 的更新可能需要&lt;b&gt;几分钟&lt;/b&gt;才能完成。&lt;p&gt;请不要拔下接收器、断开设备、关闭设备或关闭计算机。更新过程中设备无法使用。</translation>
    </message>
    <message>
        <source>turn-mouse-off-and-on-header</source>
        <translation>请关闭并重新打开鼠标</translation>
    </message>
    <message>
        <source>unplug-receivers-header</source>
        <translation>请只插入一个接收器</translation>
    </message>
    <message>
        <source>unplug-receivers-text</source>
        <translation>请确保您的 %1 只连接了一个 Kestrane 接收器。</translation>
    </message>
    <message>
        <source>update-button</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>update-succeeded-header</source>
        <translation>您的设备已成功更新</translation>
    </message>
    <message>
        <source>update-succeeded-text</source>
        <translation>现在您可以关闭此窗口并使用您的 Kestrane 产品。</translation>
    </message>
    <message>
        <source>updating-device-header</source>
        <translation>正在更新您的 %1 设备</translation>
    </message>
    <message>
        <source>updating-device-text</source>
        <translation>&lt;p&gt;%1 设备的更新可能需要&lt;b&gt;几分钟&lt;/b&gt;才能完成。&lt;/p&gt;&lt;p&gt;请不要拔下接收器、断开设备、关闭设备或关闭计算机。更新过程中设备无法使用。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>updating-receiver-header</source>
        <translation>正在更新您的接收器</translation>
    </message>
    <message>
        <source>updating-receiver-text</source>
        <translation>&lt;p&gt;更新可能需要&lt;b&gt;几分钟&lt;/b&gt;才能完成。&lt;/p&gt;&lt;p&gt;更新过程中请不要拔下接收器或关闭计算机。连接到此接收器的设备在更新期间可能会停止工作。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-device-text</source>
        <translation>&lt;p&gt;您的 %1 可能已关闭、处于待机（睡眠）模式或超出通信范围。&lt;br&gt;请将其靠近所连接的计算机或接收器。&lt;/p&gt;&lt;p&gt;&lt;b&gt;蓝牙&lt;/b&gt;&lt;/p&gt;&lt;p&gt;请关闭并重新打开蓝牙设备，以便检测到它们。&lt;/p&gt;&lt;p&gt;工具正在搜索 %1，一旦能与其通信就会继续。&lt;/p&gt;&lt;p&gt;如果问题仍然存在，请访问我们的支持页面。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-mouse-text</source>
        <translation>&lt;p&gt;您的 %1 可能已关闭、处于待机（睡眠）模式或超出通信范围。&lt;br&gt;请将其靠近所连接的计算机或接收器。&lt;/p&gt;&lt;p&gt;&lt;b&gt;蓝牙&lt;/b&gt;&lt;/p&gt;&lt;p&gt;请关闭并重新打开蓝牙设备，以便检测到它们。&lt;/p&gt;&lt;p&gt;工具正在搜索 %1，一旦能与其通信就会继续。&lt;/p&gt;&lt;p&gt;如果问题仍然存在，请访问我们的支持页面。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-device-text</source>
        <translation>&lt;p&gt;您的 %1 设备可能已关闭、处于待机（睡眠）模式或超出通信范围。&lt;/p&gt;&lt;p&gt;如果 %1 设备已关闭，请将其打开；如果处于待机模式，请按空格键唤醒；请将其靠近所连接的计算机或接收器。&lt;/p&gt;&lt;p&gt;如果问题仍然存在，请访问我们的支持页面。</translation>
    </message>
    <message>
        <source>wake-up-your-mouse-text</source>
        <translation>&lt;p&gt;您的 %1 设备可能已关闭、处于待机（睡眠）模式或超出通信范围。&lt;/p&gt;&lt;p&gt;如果 %1 设备已关闭，请将其打开；如果处于待机模式，请移动鼠标唤醒；请将其靠近所连接的计算机或接收器。&lt;/p&gt;&lt;p&gt;如果问题仍然存在，请访问我们的支持页面。</translation>
    </message>
    <message>
        <source>welcome-header</source>
        <translation>欢迎使用 Kestrane Quillmere</translation>
    </message>
    <message>
        <source>welcome-header-panora</source>
        <translation>Panora Software 将检查并更新您的设备</translation>
    </message>
    <message>
        <source>welcome-text</source>
        <translation>&lt;p&gt;此工具将引导您完成 Kestrane 设备的更新。更新 Kestrane 设备可能需要&lt;b&gt;几分钟&lt;/b&gt;。&lt;/p&gt;&lt;p&gt;正在更新的 Kestrane 设备在更新期间将无法使用。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>welcome-text-panora</source>
        <translation>&lt;p&gt;Panora 软件检测到您的一个或多个 Kestrane 设备需要更新。此工具将引导您完成更新。更新 Kestrane 设备可能需要&lt;b&gt;几分钟&lt;/b&gt;。正在更新的 Kestrane 设备在更新期间将无法使用。&lt;/p&gt;&lt;p&gt;您可以随时在系统中搜索“Quillmere”再次启动此工具。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>yes-button</source>
        <translation>是</translation>
    </message>
    <message>
        <source>no-button</source>
        <translation>否</translation>
    </message>
    <message>
        <source>second-text</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>seconds-text</source>
        <translation>秒</translation>
    </message>
</context>
</TS>
