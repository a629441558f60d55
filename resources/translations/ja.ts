<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>MainWidget</name>
    <message>
        <source>cancel-button</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>close-button</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>continue-button</source>
        <translation>続行</translation>
    </message>
    <message>
        <source>default-keyboard-name</source>
        <translation>キーボード</translation>
    </message>
    <message>
        <source>default-mouse-name</source>
        <translation>マウス</translation>
    </message>
    <message>
        <source>detecting-devices-header</source>
        <translation>Kestrane デバイスを検索しています</translation>
    </message>
    <message>
        <source>detecting-devices-text</source>
        <translation>&lt;p&gt;アップデートが必要な Kestrane デバイスを検索しています。数分かかる場合があります。&lt;/p&gt;&lt;p&gt;Kestrane デバイスの電源を切らないでください。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>device-connection-failure-header</source>
        <translation>通信できません</translation>
    </message>
    <message>
        <source>device-off-on-timeout-header</source>
        <translation>タイムアウトしました</translation>
    </message>
    <message>
        <source>device-off-on-timeout-text</source>
        <translation>%1 デバイスの電源をオフにしてからオンにするのを待つ間にタイムアウトしました。</translation>
    </message>
    <message>
        <source>device-update-interrupted-header</source>
        <translation>アップデートが中断されました</translation>
    </message>
    <message>
        <source>device-update-interrupted-text</source>
        <translation>&lt;p&gt;%1 デバイスのアップデートは開始されましたが、完了していません。この作業を完了しないと、%1 デバイスを使用できません。&lt;/p&gt;&lt;p&gt;アップデートの完了には&lt;b&gt;数分&lt;/b&gt;かかる場合があります。</translation>
    </message>
    <message>
        <source>device-update-ready-header</source>
        <translation>%1 デバイスのアップデートの準備ができました</translation>
    </message>
    <message>
        <source>device-update-ready-text</source>
        <translation>&lt;p&gt;%1 デバイスのアップデートの完了には&lt;b&gt;数分&lt;/b&gt;かかる場合があります。&lt;/p&gt;&lt;p&gt;レシーバーを抜いたり、デバイスを切断したり、デバイスやコンピューターの電源を切ったりしないでください。</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-header</source>
        <translation>アップデートを完了しなくてもよろしいですか？</translation>
    </message>
    <message>
        <source>device-update-skip-confirmation-text</source>
        <translation>&lt;p&gt;%1 デバイスのアップデートは開始されましたが、完了していません。%1 デバイスを再び使用するには、アップデートを完了する必要があります。</translation>
    </message>
    <message>
        <source>device-update-skipped-header</source>
        <translation>アップデートがスキップされました</translation>
    </message>
    <message>
        <source>device-update-skipped-text</source>
        <translation>&lt;p&gt;%1 デバイスのアップデートは開始されましたが、完了していません。アップデートを完了しないと、%1 デバイスを使用できません。&lt;/p&gt;&lt;p&gt;アップデートの完了には&lt;b&gt;数分&lt;/b&gt;かかる場合があります。</translation>
    </message>
    <message>
        <source>device-update-succeeded-text</source>
        <translation>続行するには次へボタンをクリックしてください。</translation>
    </message>
    <message>
        <source>devices-up-to-date-header</source>
        <translation>すべての Kestrane デバイスは最新です</translation>
    </message>
    <message>
        <source>devices-up-to-date-text</source>
        <translation>アップデートが必要な Kestrane 製品はありません。</translation>
    </message>
    <message>
        <source>dfu-progress-label</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>do-not-update-button</source>
        <translation>アップデートしない</translation>
    </message>
    <message>
        <source>exit-button</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>keyboard-update-succeeded-header</source>
        <translation>キーボードのアップデートが完了しました</translation>
    </message>
    <message>
        <source>loading-update-tool</source>
        <translation>Kestrane Quillmere を読み込んでいます</translation>
    </message>
    <message>
        <source>low-battery-header</source>
        <translation>キーボードのバッテリー残量が非常に少なくなっています</translation>
    </message>
    <message>
        <source>low-battery-text</source>
        <translation>ファームウェアのアップデートを行う前に %1 デバイスを充電してください。</translation>
    </message>
    <message>
        <source>mac-permissions-all-text</source>
        <translation>Bluetooth デバイスをお持ちの場合は、接続されていて使用可能な状態であることを確認してください。Quillmere が Kestrane Bluetooth デバイスを見つけて接続できるように、&lt;a href=#input_privacy&gt;入力監視の許可&lt;/a&gt;と&lt;a href=#bt_privacy&gt;Bluetooth の許可&lt;/a&gt;を有効にしてください。</translation>
    </message>
    <message>
        <source>mac-permissions-bluetooth-text</source>
        <translation>Bluetooth デバイスをお持ちの場合は、接続されていて使用可能な状態であることを確認してください。Quillmere が Kestrane Bluetooth デバイスを見つけて接続できるように、&lt;a href=#bt_privacy&gt;Bluetooth の許可&lt;/a&gt;を有効にしてください。</translation>
    </message>
    <message>
        <source>mac-permissions-header</source>
        <translation>Bluetooth で接続されたデバイスはありますか？</translation>
    </message>
    <message>
        <source>mac-permissions-input-text</source>
        <translation>Bluetooth デバイスをお持ちの場合は、接続されていて使用可能な状態であることを確認してください。Quillmere が Kestrane Bluetooth デバイスを見つけて接続できるように、&lt;a href=#input_privacy&gt;入力監視の許可&lt;/a&gt;を有効にしてください。</translation>
    </message>
    <message>
        <source>mouse-low-battery-header</source>
        <translation>マウスのバッテリー残量が非常に少なくなっています</translation>
    </message>
    <message>
        <source>mouse-update-succeeded-header</source>
        <translation>マウスのアップデートが完了しました</translation>
    </message>
    <message>
        <source>next-button</source>
        <translation>次へ</translation>
    </message>
    <message>
        <source>no-device-found-to-update-header</source>
        <translation>アップデートするデバイスが見つかりません</translation>
    </message>
    <message>
        <source>no-device-found-to-update-text</source>
        <translation>アップデートするデバイスが見つかりませんでした。デバイスをシステムに接続して、再スキャンしてください。</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-header</source>
        <translation>ほかにアップデートするデバイスはありません</translation>
    </message>
    <message>
        <source>no-other-devices-to-update-text</source>
        <translation>アプリケーションを終了するには「閉じる」を、Kestrane デバイスを再スキャンするには「再スキャン」をクリックしてください。</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-bluetooth-text</source>
        <translation>このシステムに接続された対応デバイスまたはレシーバーが検出されません。デバイスの検出に時間がかかる場合がありますので、このページでお待ちください。お使いのデバイスが対応しているかどうかは&lt;a href=#supported_devices&gt;こちら&lt;/a&gt;で確認できます。&lt;br&gt;&lt;br&gt;Bluetooth デバイスをお持ちの場合は、接続されていて使用可能な状態であることを確認してください。Quillmere が Kestrane Bluetooth デバイスを見つけて接続できるように、&lt;a href=#bt_privacy&gt;Bluetooth の許可&lt;/a&gt;を有効にしてください。</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-input-text</source>
        <translation>このシステムに接続された対応デバイスまたはレシーバーが検出されません。デバイスの検出に時間がかかる場合がありますので、このページでお待ちください。お使いのデバイスが対応しているかどうかは&lt;a href=#supported_devices&gt;こちら&lt;/a&gt;で確認できます。&lt;br&gt;&lt;br&gt;Bluetooth デバイスをお持ちの場合は、接続されていて使用可能な状態であることを確認してください。Quillmere が Kestrane Bluetooth デバイスを見つけて接続できるように、&lt;a href=#input_privacy&gt;入力監視の許可&lt;/a&gt;を有効にしてください。</translation>
    </message>
    <message>
        <source>plug-receivers-bigsur-permissions-text</source>
        <translation>このシステムに接続された対応デバイスまたはレシーバーが検出されません。デバイスの検出に時間がかかる場合がありますので、このページでお待ちください。お使いのデバイスが対応しているかどうかは&lt;a href=#supported_devices&gt;こちら&lt;/a&gt;で確認できます。&lt;br&gt;&lt;br&gt;Bluetooth デバイスをお持ちの場合は、接続されていて使用可能な状態であることを確認してください。Quillmere が Kestrane Bluetooth デバイスを見つけて接続できるように、&lt;a href=#bt_privacy&gt;Bluetooth の許可&lt;/a&gt;と&lt;a href=#input_privacy&gt;入力監視の許可&lt;/a&gt;を有効にしてください。</translation>
    </message>
    <message>
        <source>plug-receivers-header</source>
        <translation>アップデートする対応デバイスまたはレシーバーを接続してください</translation>
    </message>
    <message>
        <source>plug-receivers-text</source>
        <translation>このシステムに接続された対応デバイスまたはレシーバーが検出されません。デバイスの検出に時間がかかる場合がありますので、このページでお待ちください。お使いのデバイスが対応しているかどうかは&lt;a href=#supported_devices&gt;こちら&lt;/a&gt;で確認できます。</translation>
    </message>
    <message>
        <source>receiver-connection-failure-text</source>
        <translation>&lt;p&gt;レシーバーとの通信でエラーが発生しました&lt;/p&gt;&lt;p&gt;レシーバーがシステムに接続されていることを確認してください。&lt;/p&gt;&lt;p&gt;接続されているのにこのメッセージが表示される場合は、別の USB ポートをお試しください。&lt;/p&gt;&lt;p&gt;USB ハブ経由で接続している場合は、システムに直接接続してください。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>receiver-update-ready-header</source>
        <translation>レシーバーのアップデートの準備ができました</translation>
    </message>
    <message>
        <source>receiver-update-ready-text</source>
        <translation>&lt;p&gt;アップデートの完了には&lt;b&gt;数分&lt;/b&gt;かかる場合があります。&lt;/p&gt;&lt;p&gt;アップデート中はレシーバーを抜いたり、コンピューターの電源を切ったりしないでください。</translation>
    </message>
    <message>
        <source>rescan-button</source>
        <translation>再スキャン</translation>
    </message>
    <message>
        <source>retry-button</source>
        <translation>再試行</translation>
    </message>
    <message>
        <source>skip-device-button</source>
        <translation>このデバイスをスキップ</translation>
    </message>
    <message>
        <source>start-button</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>support-page-button</source>
        <translation>サポートページ</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-header</source>
        <translation>キーボードの電源をオフにしてからオンにしてください</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-text</source>
        <translation>&lt;p&gt;%1 デバイスの背面または側面にある電源スイッチで、%1 デバイスの電源をオフにしてからオンにすると、ファームウェアのアップデートが始まります。%1 デバイスのアップデートの完了には&lt;b&gt;数分&lt;/b&gt;かかる場合があります。&lt;/p&gt;&lt;p&gt;レシーバーを抜いたり、デバイスを切断したり、デバイスやコンピューターの電源を切ったりしないでください。アップデート中のデバイスは使用できません。</translation>
    </message>
    <message>
        <source>turn-device-off-and-on-with-timeout-text</source>
        <translation>&lt;p&gt;%1 デバイスの背面または側面にある電源スイッチで、&lt;b&gt;%2 秒以内に&lt;/b&gt; %1 デバイスの電源をオフにしてからオンにすると、ファームウェアのアップデートが始まります。&lt;p&gt;%1 のアップデートの完了には&lt;b&gt;数分&lt;/b&gt;かかる場合があります。&lt;p&gt;レシーバーを抜いたり、デバイスを切断したり、デバイスやコンピューターの電源を切ったりしないでください。アップデート中のデバイスは使用できません。</translation>
    </message>
    <message>
        <source>turn-mouse-off-and-on-header</source>
        <translation>マウスの電源をオフにしてからオンにしてください</translation>
    </message>
    <message>
        <source>unplug-receivers-header</source>
        <translation>レシーバーを 1 つだけ接続してください</translation>
    </message>
    <message>
        <source>unplug-receivers-text</source>
        <translation>%1 に接続されている Kestrane レシーバーが 1 つだけであることを確認してください。</translation>
    </message>
    <message>
        <source>update-button</source>
        <translation>アップデート</translation>
    </message>
    <message>
        <source>update-succeeded-header</source>
        <translation>デバイスのアップデートが完了しました</translation>
    </message>
    <message>
        <source>update-succeeded-text</source>
        <translation>このウィンドウを閉じて、Kestrane 製品をお使いいただけます。</translation>
    </message>
    <message>
        <source>updating-device-header</source>
        <translation>%1 デバイスをアップデートしています</translation>
    </message>
    <message>
        <source>updating-device-text</source>
        <translation>&lt;p&gt;%1 デバイスのアップデートの完了には&lt;b&gt;数分&lt;/b&gt;かかる場合があります。&lt;/p&gt;&lt;p&gt;レシーバーを抜いたり、デバイスを切断したり、デバイスやコンピューターの電源を切ったりしないでください。アップデート中のデバイスは使用できません。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>updating-receiver-header</source>
        <translation>レシーバーをアップデートしています</translation>
    </message>
    <message>
        <source>updating-receiver-text</source>
        <translation>&lt;p&gt;アップデートの完了には&lt;b&gt;数分&lt;/b&gt;かかる場合があります。&lt;/p&gt;&lt;p&gt;アップデート中はレシーバーを抜いたり、コンピューターの電源を切ったりしないでください。このレシーバーに接続されているデバイスは、アップデート中に動作しなくなる場合があります。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-device-text</source>
        <translation>&lt;p&gt;%1 の電源がオフになっているか、スタンバイ (スリープ) 状態か、通信範囲外にある可能性があります。&lt;br&gt;接続しているコンピューターまたはレシーバーに近づけてください。&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Bluetooth デバイスを検出させるには、電源をオフにしてから再びオンにしてください。&lt;/p&gt;&lt;p&gt;ツールは %1 を検索しており、通信できしだい続行します。&lt;/p&gt;&lt;p&gt;問題が解決しない場合は、サポートページをご覧ください。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-ble-mouse-text</source>
        <translation>&lt;p&gt;%1 の電源がオフになっているか、スタンバイ (スリープ) 状態か、通信範囲外にある可能性があります。&lt;br&gt;接続しているコンピューターまたはレシーバーに近づけてください。&lt;/p&gt;&lt;p&gt;&lt;b&gt;Bluetooth&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Bluetooth デバイスを検出させるには、電源をオフにしてから再びオンにしてください。&lt;/p&gt;&lt;p&gt;ツールは %1 を検索しており、通信できしだい続行します。&lt;/p&gt;&lt;p&gt;問題が解決しない場合は、サポートページをご覧ください。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>wake-up-your-device-text</source>
        <translation>&lt;p&gt;%1 デバイスの電源がオフになっているか、スタンバイ (スリープ) 状態か、通信範囲外にある可能性があります。&lt;/p&gt;&lt;p&gt;電源がオフの場合は %1 デバイスの電源を入れ、スタンバイ状態の場合はスペースキーを押して復帰させ、接続しているコンピューターまたはレシーバーに近づけてください。&lt;/p&gt;&lt;p&gt;問題が解決しない場合は、サポートページをご覧ください。</translation>
    </message>
    <message>
        <source>wake-up-your-mouse-text</source>
        <translation>&lt;p&gt;%1 デバイスの電源がオフになっているか、スタンバイ (スリープ) 状態か、通信範囲外にある可能性があります。&lt;/p&gt;&lt;p&gt;電源がオフの場合は %1 デバイスの電源を入れ、スタンバイ状態の場合はマウスを動かして復帰させ、接続しているコンピューターまたはレシーバーに近づけてください。&lt;/p&gt;&lt;p&gt;問題が解決しない場合は、サポートページをご覧ください。</translation>
    </message>
    <message>
        <source>welcome-header</source>
        <translation>Kestrane Quillmere へようこそ</translation>
    </message>
    <message>
        <source>welcome-header-panora</source>
        <translation>Panora Software がデバイスを確認してアップデートします</translation>
    </message>
    <message>
        <source>welcome-text</source>
        <translation>&lt;p&gt;このツールは Kestrane デバイスのアップデートをご案内します。Kestrane デバイスのアップデートには&lt;b&gt;数分&lt;/b&gt;かかる場合があります。&lt;/p&gt;&lt;p&gt;アップデート中の Kestrane デバイスは、アップデートが終わるまで使用できません。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>welcome-text-panora</source>
        <translation>&lt;p&gt;Panora ソフトウェアが、1 台以上の Kestrane デバイスにアップデートが必要であることを検出しました。このツールがアップデートをご案内します。Kestrane デバイスのアップデートには&lt;b&gt;数分&lt;/b&gt;かかる場合があります。アップデート中の Kestrane デバイスは、アップデートが終わるまで使用できません。&lt;/p&gt;&lt;p&gt;このツールは、システムで「Quillmere」を検索すればいつでも再び起動できます。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>yes-button</source>
        <translation>はい</translation>
    </message>
    <message>
        <source>no-button</source>
        <translation>いいえ</translation>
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
