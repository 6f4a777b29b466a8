#include "terminal/main/UMainTabs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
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

// The bar's controls with their captions and hints, doing nothing yet.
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

template <class T, class F>
std::unique_ptr<T> Made(const F& factory, IMainHost& host)
{
    if (factory)
        if (std::unique_ptr<T> part = factory(host))
            return part;
    return std::make_unique<T>();
}

} // namespace

TMainTabFactories& MainTabFactories()
{
    static TMainTabFactories factories;
    return factories;
}

std::unique_ptr<IDemandsTab> CreateDemandsTab(IMainHost& host)
{
    return Made<IDemandsTab>(MainTabFactories().Demands, host);
}

std::unique_ptr<IDealsTab> CreateDealsTab(IMainHost& host)
{
    return Made<IDealsTab>(MainTabFactories().Deals, host);
}

std::unique_ptr<ITradersTab> CreateTradersTab(IMainHost& host)
{
    return Made<ITradersTab>(MainTabFactories().Traders, host);
}

std::unique_ptr<IDepositsTab> CreateDepositsTab(IMainHost& host)
{
    return Made<IDepositsTab>(MainTabFactories().Deposits, host);
}

std::unique_ptr<IMessageFrame> CreateMessageFrame(IMainHost& host, const TMessageFrameArgs& args)
{
    if (MainTabFactories().Messages)
        if (std::unique_ptr<IMessageFrame> frame = MainTabFactories().Messages(host, args))
            return frame;
    return std::make_unique<TNoMessageFrame>(args.Owner);
}

std::unique_ptr<ISessionControl> CreateSessionControl(IMainHost& host)
{
    if (MainTabFactories().SessionControl)
        if (std::unique_ptr<ISessionControl> control = MainTabFactories().SessionControl(host))
            return control;
    return std::make_unique<TInertSessionControl>(host);
}
