#pragma once

#include "client/CloudRequest.h"
#include "client/ExchangeRecord.h"
#include "client/HttpTransport.h"
#include "console/main/TcpLinkPanel.h"
#include "console/widgets/BackgroundRunner.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

struct CloudOperation;
class QPlainTextEdit;

namespace Ui {
class CloudTestPage;
}

// The hidden cloud test page: hand-operated requests to the cloud platform with fixed sample identifiers,
// each printing the reply into Memo1, and the local photo scaling of BitBtn19. It also carries the TCP link
// test's controls (BitBtn20-23, BitBtn26, Edit6), which TcpLinkPanel finds by name and wires.
//
// Each click sends from its own HTTP client without time limits, on a thread of its own, and prints when the
// reply is in; faults of the exchange are dropped without a trace.
class CloudTestPage : public QWidget {
    Q_OBJECT
public:
    explicit CloudTestPage(QWidget* parent = nullptr);
    ~CloudTestPage() override;

    // Whether developers asked for the page (setting "show_cloud_page", e.g. MIRAVEL_SHOW_CLOUD_PAGE=1).
    static bool requested();

    QPlainTextEdit* memo() const;
    // The TCP link test's controls, which lie over the page's groups.
    TcpLinkPanel::Controls tcpLinkControls();

    // The window fields the page keeps.
    const QString& versionNo() const { return m_versionNo; }
    const QString& appId() const { return m_appId; }
    const QString& token() const { return m_token; }
    const QString& taskId() const { return m_taskId; }

    // Told about every request the page sends (the history), on the request's thread.
    void setExchangeObserver(ExchangeObserver observer) { m_observer = std::move(observer); }

    // Requests sent and not yet answered (tests wait for zero).
    int pendingRequests() const { return m_runner.pending(); }

private:
    void connectButtons();
    void onClicked(void (CloudTestPage::*handler)());

    // Steps of every cloud button: the fields from Edit1/Edit2, then one exchange whose reply is printed.
    // `onSuccess` gets the data text when the result test passed.
    void beginClick();
    // The request of a cloud table operation, or of any path, with this page's common fields.
    CloudRequest request(const CloudOperation& op, const InArgs& in) const;
    CloudRequest request(HttpMethod verb, const QByteArray& path, const WireFields& fields) const;
    void exchange(const CloudRequest& request, std::function<void(const QString&)> onSuccess = {},
                  bool maskData = false);
    ExchangeRecord recordOf(const CloudRequest& request) const;
    static void tellObserver(const ExchangeObserver& observer, ExchangeRecord record, const HttpResponse& reply,
                             qint64 startedUtcMs, qint64 durationMs);
    void printReply(const HttpResponse& reply, const std::function<void(const QString&)>& onSuccess, bool maskData);

    void authenticate();
    void createDevice();
    void deleteDevice();
    void bindDevice();
    void enableDevice();
    void disableDevice();
    void queryDevice();
    void syncDevice();
    void devicePersons();
    void queryDeviceSetting();
    void changeDeviceSetting();
    void createPerson();
    void deletePerson();
    void queryPerson();
    void personDevices();
    void delPersonDevices();
    void personDeviceQuery();
    void createPhoto();
    void deletePhoto();
    void queryPhoto();
    void photoState();
    void openRegistration();
    void registerByPhoto();
    void resizeSamplePhoto();

    std::unique_ptr<Ui::CloudTestPage> ui;
    QString m_versionNo;
    QString m_appId;
    QString m_token;
    QString m_taskId;
    ExchangeObserver m_observer;
    BackgroundRunner m_runner;  // last: its requests end before the members they may read
};
