// The drag role on QMimeData: a text/uri-list of local files is the list of dropped paths.
#pragma once

#include "platform/DraggingInfo.h"

class QMimeData;

namespace desktop {

class MimeDraggingInfo : public platform::DraggingInfo {
public:
    explicit MimeDraggingInfo(const QMimeData& mimeData) : mimeData_(mimeData) {}

    QString availableTypeFromArray(const QStringList& types) const override;
    QString stringForType(const QString& type) const override;
    std::optional<QStringList> propertyListForType(const QString& type) const override;

    // The local paths among the drag's addresses, in their order; others (web addresses) are left out.
    QStringList localPaths() const;

private:
    bool carries(const QString& type) const;

    const QMimeData& mimeData_;
};

} // namespace desktop
