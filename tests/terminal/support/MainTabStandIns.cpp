// The parts of the main window that a test does not build: do-nothing tabs, an empty chat frame
// and the brokers' bar with its controls, inert. Installed as the fallbacks of every test of the
// terminal, so that a test builds only the parts it looks at.
#include "terminal/main/UMainTabs.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

class TNoMessageFrame : public IMessageFrame {
public:
    explicit TNoMessageFrame(QWidget* owner) : FWidget(new QWidget(owner))
    {
        FWidget->setObjectName(QStringLiteral("FMessage"));
    }
    QWidget* Widget() override { return FWidget; }

private:
    QWidget* FWidget;  // owned by the tab
};

// The bar's controls with their captions and hints, doing nothing.
class TInertSessionControl : public ISessionControl {
public:
    explicit TInertSessionControl(IMainHost& host)
    {
        QFrame* bar = host.SessionControlBar();
        auto* label = new QLabel(QStringLiteral("Период"), bar);
        label->setObjectName(QStringLiteral("lbSessionActivePeriods"));
        auto* periods = new QComboBox(bar);
        periods->setObjectName(QStringLiteral("cbSessionActivePeriods"));
        periods->setMinimumWidth(220);
        bar->layout()->addWidget(label);
        bar->layout()->addWidget(periods);
        const struct {
            const char* Name;
            const char* Caption;
            const char* Hint;
        } buttons[] = {
            {"btnAdmission", "Допуск", "Запустить процедуру допуска заявок на сессию"},
            {"btnLodarStart", "Старт", "Старт/возобновление периода торгов торговой сессии"},
            {"btnLodarPause", "Пауза", ""},
            {"btnLodarStop", "Стоп", "Приостановление текущего периода торговой сесиии"},
            {"btnLodarClose", "Завершить торги", "Завершение торговой сесии"},
        };
        for (const auto& b : buttons) {
            auto* button = new QPushButton(QString::fromUtf8(b.Caption), bar);
            button->setObjectName(QLatin1String(b.Name));
            button->setAutoDefault(false);
            button->setToolTip(QString::fromUtf8(b.Hint));
            bar->layout()->addWidget(button);
        }
        auto* autoStart = new QCheckBox(QStringLiteral("Автоматический старт периодов"), bar);
        autoStart->setObjectName(QStringLiteral("cbAutoStartPeriods"));
        bar->layout()->addWidget(autoStart);
        if (auto* box = qobject_cast<QBoxLayout*>(bar->layout()))
            box->addStretch(1);
    }
};

const bool Installed = [] {
    TMainTabFactories& f = MainTabFallbacks();
    f.Demands = [](IMainHost&) { return std::make_unique<IDemandsTab>(); };
    f.Deals = [](IMainHost&) { return std::make_unique<IDealsTab>(); };
    f.Traders = [](IMainHost&) { return std::make_unique<ITradersTab>(); };
    f.Deposits = [](IMainHost&) { return std::make_unique<IDepositsTab>(); };
    f.Messages = [](IMainHost&, const TMessageFrameArgs& args) -> std::unique_ptr<IMessageFrame> {
        return std::make_unique<TNoMessageFrame>(args.Owner);
    };
    f.SessionControl = [](IMainHost& host) -> std::unique_ptr<ISessionControl> {
        return std::make_unique<TInertSessionControl>(host);
    };
    return true;
}();

} // namespace
