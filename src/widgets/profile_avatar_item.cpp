/*
 * Paints a round avatar: a picture clipped to a circle, or a letter on a coloured disc. A new
 * provider, profile id or provider change leads to refresh(), which builds a key of id, token and
 * revision and starts a read in the background when the key differs from the last one requested.
 * Radius and highlight only alter the drawing, so their setters skip that check. Both routes end
 * in lookChanged, which schedules the repaint.
 */
#include "widgets/profile_avatar_item.h"

#include "compat/detach.h"
#include "providers/profiles_provider.h"
#include "services/storage/profile_avatar_store.h"
#include "widgets/assign_field.h"

#include <QPainter>
#include <QPainterPath>

namespace kivo {

namespace {

constexpr QRgb kAccent = 0xFFE11D48;
constexpr QRgb kNearWhite = 0xFFF4F5F7;

} // namespace

// Trimming comes first so that a leading space is not taken as the letter: "  anna" gives "A".
QString profileLetter(const QString &name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
}

ProfileAvatarItem::ProfileAvatarItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(2 * m_radius, 2 * m_radius);
    // Code that alters the drawing only has to emit lookChanged; without this connection the
    // properties would notify but the old pixels would stay.
    connect(this, &ProfileAvatarItem::lookChanged, this, [this] { QQuickPaintedItem::update(); });
}

// A read still waiting shares ownership of this flag, so it can see false after the item is gone.
ProfileAvatarItem::~ProfileAvatarItem() {
    *m_alive = false;
}

QObject *ProfileAvatarItem::profiles() const {
    return m_profiles.data();
}

void ProfileAvatarItem::setProfiles(QObject *profiles) {
    if (!rebindTo(m_profiles, profiles, this))
        return;
    if (m_profiles)
        connect(m_profiles, &ProfileProvider::changed, this, &ProfileAvatarItem::refresh);
    emit inputsChanged();
    refresh();
}

void ProfileAvatarItem::setProfileId(const QString &value) {
    if (value == m_profileId)
        return;
    m_profileId = value;
    emit inputsChanged();
    refresh();
}

void ProfileAvatarItem::setRadius(double value) {
    if (value == m_radius)
        return;
    m_radius = value;
    setImplicitSize(2 * value, 2 * value);
    emit inputsChanged();
    emit lookChanged();
}

void ProfileAvatarItem::setHighlighted(bool value) {
    if (value == m_highlighted)
        return;
    m_highlighted = value;
    emit inputsChanged();
    emit lookChanged();
}

QString ProfileAvatarItem::token() const {
    if (!m_profiles)
        return {};
    const std::optional<Profile> profile = m_profiles->profileById(m_profileId);
    return profile && profile->avatarToken ? *profile->avatarToken : QString();
}

QString ProfileAvatarItem::letter() const {
    const std::optional<Profile> profile = m_profiles ? m_profiles->profileById(m_profileId) : std::nullopt;
    return profileLetter(profile ? profile->name : QString());
}

QColor ProfileAvatarItem::background() const {
    QColor accent = QColor::fromRgba(kAccent);
    if (!m_highlighted)
        accent.setAlphaF(0.2f);
    return accent;
}

QColor ProfileAvatarItem::letterColor() const {
    return m_highlighted ? QColor(Qt::black) : QColor::fromRgba(kNearWhite);
}

void ProfileAvatarItem::refresh() {
    const Key key{m_profileId, token(), m_profiles ? m_profiles->avatarRevision(m_profileId) : 0};
    // m_loadedFor marks what was requested, not what has arrived, so a refresh during a read does
    // not start a second one for the same key.
    if (!m_loadedFor || !(*m_loadedFor == key)) {
        m_loadedFor = key;
        // The old picture goes at once, so the letter stands in until the new one is decoded.
        m_picture = QImage();
        if (!key.token.isEmpty() && m_profiles)
            load(key);
    }
    // Emitted even for an unchanged key, because the profile's name, and with it the letter, is
    // not part of the key.
    emit lookChanged();
}

void ProfileAvatarItem::load(Key key) {
    std::shared_ptr<bool> alive = m_alive;
    const ProfileAvatarStore store = m_profiles->avatarStore();
    // The lambda captures nothing: parameters are kept in the coroutine's frame, while captures
    // would die with the temporary lambda at the first suspension.
    auto task = [](ProfileAvatarItem *self, std::shared_ptr<bool> alive, ProfileAvatarStore store,
                   Key key) -> QCoro::Task<> {
        auto reading = store.load(key.profileId);
        const std::optional<QByteArray> bytes = co_await reading;
        // The flag must be tested first, as self may dangle. The key test then drops a result that
        // a later refresh() has superseded.
        if (!*alive || !self->m_loadedFor || !(*self->m_loadedFor == key))
            co_return;
        self->m_picture = bytes ? QImage::fromData(*bytes) : QImage();
        emit self->lookChanged();
    }(this, alive, store, std::move(key));
    detach(std::move(task), QStringLiteral("profile avatar"));
}

void ProfileAvatarItem::paint(QPainter *painter) {
    const double side = 2 * m_radius;
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (showsPicture()) {
        QPainterPath clip;
        clip.addEllipse(circle);
        painter->setClipPath(clip);
        // Cover the circle, keeping the picture's aspect.
        const QSizeF size = QSizeF(m_picture.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        // Centred, so the clip trims both sides equally: a 200x100 picture in a 40x40 circle
        // becomes 80x40 and loses 20 on the left and right.
        const QRectF target(circle.center().x() - size.width() / 2, circle.center().y() - size.height() / 2,
                            size.width(), size.height());
        painter->drawImage(target, m_picture);
        return;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(background());
    painter->drawEllipse(circle);
    QFont font = painter->font();
    // A pixel size must be above zero: radius 20 gives 18, while radius 1 would truncate to 0 and
    // is raised to 1.
    font.setPixelSize(std::max(1, int(0.9 * m_radius)));
    font.setWeight(QFont::Bold);
    painter->setFont(font);
    painter->setPen(letterColor());
    painter->drawText(circle, Qt::AlignCenter, letter());
}

} // namespace kivo
