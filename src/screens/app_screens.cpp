#include "screens/app_screens.h"

#include "app/kivo_app.h"
#include "app/kivo_router.h"
#include "app/source_link_handler.h"
#include "compat/frame_scheduler.h"
#include "compat/signal_latch.h"
#include "l10n/texts.h"
#include "providers/library_provider.h"
#include "widgets/app_scaffold_messenger.h"
#include "platform/tv_platform.h"
#include "screens/welcome/welcome_screen_model.h"

#include <QPointer>
#include <chrono>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

// The end of the current frame; at once without a frame scheduler, and at
// most a quarter second when no frame comes.
QCoro::Task<> endOfFrame() {
    FrameScheduler *frames = FrameScheduler::instance();
    if (!frames)
        co_return;
    auto latch = std::make_shared<SignalLatch>();
    frames->addPostFrameCallback([latch] { latch->open(); });
    frames->scheduleFrame();
    if (!latch->isOpen())
        co_await qCoro(latch.get(), &SignalLatch::opened, std::chrono::milliseconds(250));
}

} // namespace

void installAppScreens(KivoApp &app) {
    QPointer<KivoRouter> router = app.router();
    const auto go = [router](const QString &route) {
        if (router)
            router->go(route);
    };

    WelcomeActions welcome;
    welcome.library = app.library();
    welcome.messenger = app.messenger();
    welcome.texts = app.texts();
    welcome.go = go;
    welcome.endOfFrame = [] { return endOfFrame(); };
    auto *model = new WelcomeScreenModel(std::move(welcome), TvPlatform::isTvShell(), &app);
    app.addRootObject(QStringLiteral("welcome"), model);
}

} // namespace kivo
