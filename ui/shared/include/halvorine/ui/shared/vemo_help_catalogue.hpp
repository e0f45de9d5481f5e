#pragma once

#include "halvorine/ui/shared/vemo_help_topic.hpp"

#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvorine::ui {

// Turns an English key into the text shown. The application's is `L`; a
// test passes its own to see which keys a catalogue asks for.
using TextLookup = std::function<QString(std::string_view key)>;

// L, as a TextLookup.
QString lookUpText(std::string_view key);

// The VPN's DNS suffix for machine names, with its leading dot, as the
// remote-connection help names it.
inline constexpr std::string_view vpnDnsSuffix = ".ts.net";

// The key of the remote topic's address step, the suffix inside. Built from
// the constant so the two never disagree; the Korean table keeps the same
// suffix in its translation.
std::string remoteAddressDetailKey();

// The ten connection topics in catalogue order, every text looked up now.
QList<VemoHelpTopic> connectionHelpTopics(const TextLookup& text = lookUpText);

// The topics of `catalogue` that `ids` names, in catalogue order; all of
// them when there is no set. Ids that match nothing are ignored.
QList<VemoHelpTopic> chosenTopics(const QList<VemoHelpTopic>& catalogue,
                                  const std::optional<QSet<QString>>& ids);

// The connection help's initially open topics: "install" when asked for,
// whether or not it is among the topics shown.
QStringList connectionInitiallyExpanded(bool expandFirst);

// The three keyboard and trackpad topics, every text looked up now.
QList<VemoHelpTopic> keyboardHelpTopics(const TextLookup& text = lookUpText);

} // namespace halvorine::ui
