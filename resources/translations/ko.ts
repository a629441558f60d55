<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name>MainWidget</name>
    <message>
        <source>cancel-button</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>close-button</source>
        <translation>닫기</translation>
    </message>
    <message>
        <source>continue-button</source>
        <translation>계속</translation>
    </message>
    <message>
        <source>default-keyboard-name</source>
        <translation>키보드</translation>
    </message>
    <message>
        <source>default-mouse-name</source>
        <translation>마우스</translation>
    </message>
    <message>
        <source>detecting-devices-header</source>
        <translation>Kestrane 장치를 검색하는 중</translation>
    </message>
    <message>
        <source>detecting-devices-text</source>
        <translation>&lt;p&gt;업데이트가 필요한 Kestrane 장치를 검색하는 동안 몇 분 정도 걸릴 수 있습니다.&lt;/p&gt;&lt;p&gt;Kestrane 장치의 전원을 끄지 마십시오.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>device-connection-failure-header</source>
        <translation>통신할 수 없음</translation>
    </message>
    <message>
        <source>device-off-on-timeout-header</source>
        <translation>시간 초과</translation>
    </message>
    <message>
        <source>device-off-on-timeout-text</source>
        <translation>%1 장치의 전원을 껐다가 다시 켜기를 기다리는 동안 시간이 초과되었습니다.</translation>
    </message>
    <message>
        <source>device-update-interrupted-header</source>
        <translation>업데이트가 중단되었습니다</translation>
    </message>
    <message>
        <source>device-update-interrupted-text</source>
        <translation>&lt;p&gt;%1 장치 업데이트가 시작되었지만 완료되지 않았습니다. 이 작업을 완료하지 않으면 %1 장치를 사용할 수 없습니다.&lt;/p&gt;&lt;p&gt;업데이트를 완료하는 데 &lt;b&gt;몇 분&lt;/b&gt; 정도 걸릴 수 있습니다.</translation>
    </message>
    <message>
        <source>device-update-ready-header</source>
        <translation>%1 장치를 업데이트할 준비가 되었습니다</translation>
    </message>
    <message>
        <source>device-update-ready-text</source>
        <translation>&lt;p&gt;%1 장치 업데이트를 완료하는 데 &lt;b&gt;몇 분&lt;/b&gt; 정도 걸릴 수 있습니다.&lt;/p&gt;&lt;p&gt;수신기를 뽑거나, 장치 연결을 끊거나, 장치나 컴퓨터의 전원을 끄지 마십시오.</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-header</source>
        <translation>업데이트를 완료하지 않으시겠습니까?</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-text</source>
        <translation>&lt;p&gt;%1 장치 업데이트가 시작되었지만 완료되지 않았습니다. %1 장치가 다시 작동하려면 업데이트를 완료해야 합니다.</translation>
    </message>
    <message>
        <source>device-update-skipped-header</source>
        <translation>업데이트를 건너뛰었습니다</translation>
    </message>
    <message>
        <source>device-update-skipped-text</source>
        <translation>&lt;p&gt;%1 장치 업데이트가 시작되었지만 완료되지 않았습니다. 업데이트를 완료하지 않으면 %1 장치를 사용할 수 없습니다.&lt;/p&gt;&lt;p&gt;업데이트를 완료하는 데 &lt;b&gt;몇 분&lt;/b&gt; 정도 걸릴 수 있습니다.</translation>
    </message>
    <message>
        <source>device-update-succeeded-text</source>
        <translation>계속하려면 다음 버튼을 클릭하십시오.</translation>
    </message>
    <message>
        <source>devices-up-to-date-header</source>
        <translation>모든 Kestrane 장치가 최신 상태입니다</translation>
    </message>
    <message>
        <source>devices-up-to-date-text</source>
        <translation>업데이트가 필요한 Kestrane 제품이 없습니다.</translation>
    </message>
    <message>
        <source>dfu-progress-label</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>do-not-update-button</source>
        <translation>업데이트 안 함</translation>
    </message>
    <message>
        <source>exit-button</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>keyboard-update-succeeded-header</source>
        <translation>키보드가 업데이트되었습니다</translation>
    </message>
    <message>
        <source>loading-update-tool</source>
        <translation>Kestrane Quillmere 로드 중</translation>
    </message>
    <message>
        <source>low-battery-header</source>
        <translation>키보드 배터리 잔량이 매우 부족합니다</translation>
    </message>
    <message>
        <source>low-battery-text</source>
        <translation>펌웨어 업데이트를 진행하기 전에 %1 장치를 충전하십시오.</translation>
    </message>
    <message>
        <source>mac-permissions-all-text</source>
        <translation>Bluetooth 장치가 있다면 연결되어 있고 활성 상태인지 확인하십시오. Quillmere가 Kestrane Bluetooth 장치를 찾아 연결할 수 있도록 &lt;a href=#input_privacy&gt;입력 모니터링 권한&lt;/a&gt;과 &lt;a href=#bt_privacy&gt;Bluetooth 권한&lt;/a&gt;을 허용하십시오.</translation>
    </message>
    <message>
        <source>mac-permissions-bluetooth-text</source>
        <translation>Bluetooth 장치가 있다면 연결되어 있고 활성 상태인지 확인하십시오. Quillmere가 Kestrane Bluetooth 장치를 찾아 연결할 수 있도록 &lt;a href=#bt_privacy&gt;Bluetooth 권한&lt;/a&gt;을 허용하십시오.</translation>
    </message>
    <message>
        <source>mac-permissions-header</source>
        <translation>Bluetooth로 연결된 장치가 있습니까?</translation>
    </message>
    <message>
        <source>mac-permissions-input-text</source>
        <translation>Bluetooth 장치가 있다면 연결되어 있고 활성 상태인지 확인하십시오. Quillmere가 Kestrane Bluetooth 장치를 찾아 연결할 수 있도록 &lt;a href=#input_privacy&gt;입력 모니터링 권한&lt;/a&gt;을 허용하십시오.</translation>
    </message>
    <message>
        <source>mouse-low-battery-header</source>
        <translation>마우스 배터리 잔량이 매우 부족합니다</translation>
    </message>
    <message>
        <source>mouse-update-succeeded-header</source>
        <translation>마우스가 업데이트되었습니다</translation>
    </message>
    <message>
        <source>next-button</source>
        <translation>다음</translation>
    </message>
    <message>
        <source>no-device-found-to-update-header</source>
        <translation>업데이트할 장치를 찾을 수 없습니다</translation>
    </message>
    <message>
        <source>no-device-found-to-update-text</source>
        <translation>업데이트할 장치를 찾지 못했습니다. 장치를 시스템에 연결한 다음 다시 검색하십시오.</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-header</source>
        <translation>업데이트할 다른 장치가 없습니다</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-text</source>
        <translation>응용 프로그램을 종료하려면 &quot;닫기&quot;를, Kestrane 장치를 다시 검색하려면 &quot;다시 검색&quot;을 클릭하십시오.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-bluetooth-text</source>
        <translation>이 시스템에 연결된 지원 장치나 수신기를 찾을 수 없습니다. 장치를 찾는 데 시간이 더 걸릴 수 있으니 이 페이지에서 기다려 주십시오. 장치가 지원되는지 &lt;a href=#supported_devices&gt;여기&lt;/a&gt;에서 확인할 수 있습니다.&lt;br&gt;&lt;br&gt;Bluetooth 장치가 있다면 연결되어 있고 활성 상태인지 확인하십시오. Quillmere가 Kestrane Bluetooth 장치를 찾아 연결할 수 있도록 &lt;a href=#bt_privacy&gt;Bluetooth 권한&lt;/a&gt;을 허용하십시오.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-input-text</source>
        <translation>이 시스템에 연결된 지원 장치나 수신기를 찾을 수 없습니다. 장치를 찾는 데 시간이 더 걸릴 수 있으니 이 페이지에서 기다려 주십시오. 장치가 지원되는지 &lt;a href=#supported_devices&gt;여기&lt;/a&gt;에서 확인할 수 있습니다.&lt;br&gt;&lt;br&gt;Bluetooth 장치가 있다면 연결되어 있고 활성 상태인지 확인하십시오. Quillmere가 Kestrane Bluetooth 장치를 찾아 연결할 수 있도록 &lt;a href=#input_privacy&gt;입력 모니터링 권한&lt;/a&gt;을 허용하십시오.</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-permissions-text</source>
        <translation>이 시스템에 연결된 지원 장치나 수신기를 찾을 수 없습니다. 장치를 찾는 데 시간이 더 걸릴 수 있으니 이 페이지에서 기다려 주십시오. 장치가 지원되는지 &lt;a href=#supported_devices&gt;여기&lt;/a&gt;에서 확인할 수 있습니다.&lt;br&gt;&lt;br&gt;Bluetooth 장치가 있다면 연결되어 있고 활성 상태인지 확인하십시오. Quillmere가 Kestrane Bluetooth 장치를 찾아 연결할 수 있도록 &lt;a href=#bt_privacy&gt;Bluetooth 권한&lt;/a&gt;과 &lt;a href=#input_privacy&gt;입력 모니터링 권한&lt;/a&gt;을 허용하십시오.</translation>
    </message>
    <message>
        <source>plug-receivers-header</source>
        <translation>업데이트할 지원 장치나 수신기를 연결하십시오</translation>
    </message>
    <message>
        <source>plug-receivers-text</source>
        <translation>이 시스템에 연결된 지원 장치나 수신기를 찾을 수 없습니다. 장치를 찾는 데 시간이 더 걸릴 수 있으니 이 페이지에서 기다려 주십시오. 장치가 지원되는지 &lt;a href=#supported_devices&gt;여기&lt;/a&gt;에서 확인할 수 있습니다.</translation>
    </message>
    <message>
        <source>receiver-connection-failure-text</source>
        <translation>&lt;p&gt;수신기와 통신하는 중 오류가 발생했습니다&lt;/p&gt;&lt;p&gt;수신기가 시스템에 연결되어 있는지 확인하십시오.&lt;/p&gt;&lt;p&gt;연결되어 있는데도 이 메시지가 표시되면 다른 USB 포트를 사용해 보십시오.&lt;/p&gt;&lt;p&gt;USB 허브를 통해 연결했다면 시스템에 직접 연결하십시오.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>receiver-update-ready-header</source>
        <translation>수신기를 업데이트할 준비가 되었습니다</translation>
    </message>
    <message>
        <source>receiver-update-ready-text</source>
        <translation>&lt;p&gt;업데이트를 완료하는 데 &lt;b&gt;몇 분&lt;/b&gt; 정도 걸릴 수 있습니다.&lt;/p&gt;&lt;p&gt;업데이트하는 동안 수신기를 뽑거나 컴퓨터의 전원을 끄지 마십시오.</translation>
    </message>
    <message>
        <source>rescan-button</source>
        <translation>다시 검색</translation>
    </message>
    <message>
        <source>retry-button</source>
        <translation>다시 시도</translation>
    </message>
    <message>
        <source>skip-device-button</source>
        <translation>이 장치 건너뛰기</translation>
    </message>
    <message>
        <source>start-button</source>
        <translation>시작</translation>
    </message>
    <message>
        <source>support-page-button</source>
        <translation>지원 페이지</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-header</source>
        <translation>키보드 전원을 껐다가 다시 켜십시오</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-text</source>
        <translation>&lt;p&gt;%1 장치의 뒷면이나 옆면에서 전원 스위치를 찾아 %1 장치의 전원을 껐다가 다시 켜면 펌웨어 업데이트가 시작됩니다. %1 장치 업데이트를 완료하는 데 &lt;b&gt;몇 분&lt;/b&gt; 정도 걸릴 수 있습니다.&lt;/p&gt;&lt;p&gt;수신기를 뽑거나, 장치 연결을 끊거나, 장치나 컴퓨터의 전원을 끄지 마십시오. 업데이트하는 동안에는 장치를 사용할 수 없습니다.</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-with-timeout-text</source>
        <translation>&lt;p&gt;%1 장치의 뒷면이나 옆면에서 전원 스위치를 찾아 &lt;b&gt;%2초 이내에&lt;/b&gt; %1 장치의 전원을 껐다가 다시 켜면 펌웨어 업데이트가 시작됩니다. &lt;p&gt;%1 업데이트를 완료하는 데 &lt;b&gt;몇 분&lt;/b&gt; 정도 걸릴 수 있습니다. &lt;p&gt;수신기를 뽑거나, 장치 연결을 끊거나, 장치나 컴퓨터의 전원을 끄지 마십시오. 업데이트하는 동안에는 장치를 사용할 수 없습니다.</translation>
    </message>
    <message>
        <source>turn-mouse-off-and-on-header</source>
        <translation>마우스 전원을 껐다가 다시 켜십시오</translation>
    </message>
    <message>
        <source>unplug-receivers-header</source>
        <translation>수신기를 하나만 연결하십시오</translation>
    </message>
    <message>
        <source>unplug-receivers-text</source>
        <translation>%1에 Kestrane 수신기가 하나만 연결되어 있는지 확인하십시오.</translation>
    </message>
    <message>
        <source>update-button</source>
        <translation>업데이트</translation>
    </message>
    <message>
        <source>update-succeeded-header</source>
        <translation>장치가 업데이트되었습니다</translation>
    </message>
    <message>
        <source>update-succeeded-text</source>
        <translation>이제 이 창을 닫고 Kestrane 제품을 사용할 수 있습니다.</translation>
    </message>
    <message>
        <source>updating-device-header</source>
        <translation>%1 장치를 업데이트하는 중</translation>
    </message>
    <message>
        <source>updating-device-text</source>
        <translation>&lt;p&gt;%1 장치 업데이트를 완료하는 데 &lt;b&gt;몇 분&lt;/b&gt; 정도 걸릴 수 있습니다.&lt;/p&gt;&lt;p&gt;수신기를 뽑거나, 장치 연결을 끊거나, 장치나 컴퓨터의 전원을 끄지 마십시오. 업데이트하는 동안에는 장치를 사용할 수 없습니다.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>updating-receiver-header</source>
        <translation>수신기를 업데이트하는 중</translation>
    </message>
    <message>
        <source>updating-receiver-text</source>
        <translation>&lt;p&gt;업데이트를 완료하는 데 &lt;b&gt;몇 분&lt;/b&gt; 정도 걸릴 수 있습니다.&lt;/p&gt;&lt;p&gt;업데이트하는 동안 수신기를 뽑거나 컴퓨터의 전원을 끄지 마십시오. 이 수신기에 연결된 장치는 업데이트하는 동안 작동하지 않을 수 있습니다.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-device-text</source>
        <translation>&lt;p&gt;%1의 전원이 꺼져 있거나, 대기(절전) 모드이거나, 통신 범위를 벗어났을 수 있습니다.&lt;br&gt;연결된 컴퓨터나 수신기에 더 가까이 가져가십시오.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Bluetooth 장치가 감지되도록 전원을 껐다가 다시 켜십시오.&lt;/p&gt;&lt;p&gt;도구가 %1을(를) 검색하고 있으며 통신할 수 있게 되면 바로 계속합니다.&lt;/p&gt;&lt;p&gt;문제가 계속되면 지원 페이지를 확인하십시오.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-mouse-text</source>
        <translation>&lt;p&gt;%1의 전원이 꺼져 있거나, 대기(절전) 모드이거나, 통신 범위를 벗어났을 수 있습니다.&lt;br&gt;연결된 컴퓨터나 수신기에 더 가까이 가져가십시오.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Bluetooth 장치가 감지되도록 전원을 껐다가 다시 켜십시오.&lt;/p&gt;&lt;p&gt;도구가 %1을(를) 검색하고 있으며 통신할 수 있게 되면 바로 계속합니다.&lt;/p&gt;&lt;p&gt;문제가 계속되면 지원 페이지를 확인하십시오.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-device-text</source>
        <translation>&lt;p&gt;%1 장치의 전원이 꺼져 있거나, 대기(절전) 모드이거나, 통신 범위를 벗어났을 수 있습니다.&lt;/p&gt;&lt;p&gt;전원이 꺼져 있으면 %1 장치의 전원을 켜고, 대기 모드이면 스페이스바 키를 눌러 깨우고, 연결된 컴퓨터나 수신기에 더 가까이 가져가십시오.&lt;/p&gt;&lt;p&gt;문제가 계속되면 지원 페이지를 확인하십시오.</translation>
    </message>
    <message>
        <source>wake-up-your-mouse-text</source>
        <translation>&lt;p&gt;%1 장치의 전원이 꺼져 있거나, 대기(절전) 모드이거나, 통신 범위를 벗어났을 수 있습니다.&lt;/p&gt;&lt;p&gt;전원이 꺼져 있으면 %1 장치의 전원을 켜고, 대기 모드이면 마우스를 움직여 깨우고, 연결된 컴퓨터나 수신기에 더 가까이 가져가십시오.&lt;/p&gt;&lt;p&gt;문제가 계속되면 지원 페이지를 확인하십시오.</translation>
    </message>
    <message>
        <source>welcome-header</source>
        <translation>Kestrane Quillmere에 오신 것을 환영합니다</translation>
    </message>
    <message>
        <source>welcome-header-panora</source>
        <translation>Panora Software가 장치를 확인하고 업데이트합니다</translation>
    </message>
    <message>
        <source>welcome-text</source>
        <translation>&lt;p&gt;이 도구는 Kestrane 장치의 업데이트 과정을 안내합니다. Kestrane 장치를 업데이트하는 데 &lt;b&gt;몇 분&lt;/b&gt; 정도 걸릴 수 있습니다.&lt;/p&gt;&lt;p&gt;업데이트 중인 Kestrane 장치는 업데이트하는 동안 작동하지 않습니다.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>welcome-text-panora</source>
        <translation>&lt;p&gt;Panora 소프트웨어가 Kestrane 장치 중 하나 이상에 업데이트가 필요하다는 것을 감지했습니다. 이 도구가 업데이트 과정을 안내합니다. Kestrane 장치를 업데이트하는 데 &lt;b&gt;몇 분&lt;/b&gt; 정도 걸릴 수 있습니다. 업데이트 중인 Kestrane 장치는 업데이트하는 동안 작동하지 않습니다.&lt;/p&gt;&lt;p&gt;시스템에서 &quot;Quillmere&quot;를 검색하면 언제든지 이 도구를 다시 실행할 수 있습니다.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>yes-button</source>
        <translation>예</translation>
    </message>
    <message>
        <source>no-button</source>
        <translation>아니요</translation>
    </message>
    <message>
        <source>second-text</source>
        <translation>초</translation>
    </message>
    <message>
        <source>seconds-text</source>
        <translation>초</translation>
    </message>
</context>
</TS>
