#pragma once
// Answers the modal boxes and folder choosers a dialog opens while a test drives it: each one is
// recorded (title and text) and closed (message boxes accepted, file dialogs cancelled).
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

struct CaughtBox {
    QString title;
    QString text;
};

class ModalCatcher : public QObject {
public:
    ModalCatcher() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.push_back({box->windowTitle(), box->text()});
                box->accept();
            } else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
                boxes.push_back({chooser->windowTitle(), QString()});
                chooser->reject();
            }
        });
        timer_.start(20);
    }
    std::vector<CaughtBox> boxes;

private:
    QTimer timer_;
};
