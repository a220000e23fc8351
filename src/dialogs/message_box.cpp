#include "dialogs/message_box.h"

#include <QPointer>
#include <QPushButton>

namespace folvane {

void show_plain_message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->exec();
    delete box.data();
}

void set_only_default_button(QWidget* dialog, QPushButton* default_button) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(button == default_button);
    }
}

}  // namespace folvane
