#include "GUI/Report/ReportNodePropertiesPages.h"

#include "App/Node/ComparisonNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/Report/NodePropertiesComparisonPanel.h"
#include "GUI/Report/NodePropertiesReportGeneratorPanel.h"

namespace qel {

void RegisterReportNodePropertiesPages(ReportNodePropertiesServices services)
{
    NodePropertiesDialog::RegisterPage(
        NodePropertiesPageKind::Comparison,
        [services](const NodePropertiesPageContext& context) -> INodePropertiesPage* {
            auto* node = dynamic_cast<ComparisonNode*>(context.node);
            if (!node)
                return nullptr;
            auto* page = new NodePropertiesComparisonPanel(context.parent, node, services.showError);
            // The page is the connection's only user and dies with it.
            page->generated.connect([applyAndClose = context.applyAndClose] {
                if (applyAndClose)
                    applyAndClose();
            });
            return page;
        });
    NodePropertiesDialog::RegisterPage(
        NodePropertiesPageKind::ReportGenerator,
        [services](const NodePropertiesPageContext& context) -> INodePropertiesPage* {
            auto* node = dynamic_cast<ReportGeneratorNode*>(context.node);
            if (!node)
                return nullptr;
            return new NodePropertiesReportGeneratorPanel(context.parent, node, services.showError, services.report);
        });
}

} // namespace qel
