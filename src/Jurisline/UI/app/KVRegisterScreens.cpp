/*
 * Installs callbacks in three singletons, so that a request from the model for a meeting window, a
 * tip, a question or a notice ends in a UI class. The lambdas capture nothing, so they depend on
 * no window's lifetime.
 */
#include "Jurisline/UI/app/KVRegisterScreens.h"

#include "Jurisline/Model/KVDeviceManager.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVScreens.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/calls/KVNoticeWidget.h"

void kvRegisterScreens()
{
    KVScreens *screens = KVScreens::instance();
    screens->setMeetingWindowMaker([](const KVScreens::MeetingWindow &order) {
        // An observer's window is made from the constructor flag alone; the order's service code,
        // name and sharing flag are not read.
        if (order.observe) {
            new KVMeetingWidget(nullptr, true); // owns itself
            return;
        }
        auto *window = new KVMeetingWidget(nullptr, false); // owns itself
        // The service info is set before the window starts sharing or is shown.
        window->setMeetingServiceInfo(order.serviceCode, order.meetingName);
        if (order.shareDesktop)
            window->startDesktopShareMode(0);
        else
            window->showMaximizedWindow();
    });
    screens->setTipShower([](const QString &title, const QString &text, int timeoutMs, int position) {
        KVMessageBox::showMessage(nullptr, title, text, timeoutMs, position);
    });
    screens->setAsker([](const QString &title, const QString &text, const QString &okText, const QString &cancelText,
                         int timeoutMs, int position) {
        // The answer of the box goes back unchanged to whoever asked through KVScreens.
        return KVMessageBox::question(nullptr, title, text, okText, cancelText, timeoutMs, position);
    });
    KVMeetingCenter::instance()->setInviteNoticeMaker(
        [](const KVMeetingInviteNotify &invite) -> QObject * { return new KVNoticeWidget(invite); });
    KVDeviceManager::instance()->setNoticeShower([](const QString &title, const QString &text, int ms, int position) {
        KVMessageBox::showMessage(nullptr, title, text, ms, position);
    });
}
