#pragma once
// The credentials prompt of a site that asks for a login. It gives up by itself when nobody
// answers: a bar runs through 100 steps and the prompt cancels when it wraps, unless the
// user has started typing.
#include <QDialog>
#include <chrono>

class QLineEdit;
class QProgressBar;
class QTimer;

namespace glimar::gui {

class TfmAuthorization : public QDialog {
    Q_OBJECT
public:
    static constexpr int Steps = 100;

    // url: the link's server and path. tick: one step of the bar.
    TfmAuthorization(const QString& realm, const QString& url, QWidget* parent = nullptr,
                     std::chrono::milliseconds tick = std::chrono::milliseconds(100));

    QString UserName() const;
    QString Password() const;
    // Whether the prompt still counts down to cancelling itself.
    bool CountingDown() const;
    int Step() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Tick();
    void StopCountdown();

    QLineEdit* userName_;
    QLineEdit* password_;
    QProgressBar* bar_;
    QTimer* timer_;
    bool typed_ = false;
};

} // namespace glimar::gui
