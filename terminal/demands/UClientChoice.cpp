/*
 * Fills two linked pick lists from the shared client and branch tables and turns the chosen items
 * back into codes. FillClients comes first; after each change of client the owner calls
 * ClientChanged, and only then do SelectBranch and BranchId refer to that client's branches.
 * Client items sit at their table positions, while branch items are a filtered subset that reaches
 * the table through FBranchRows.
 */
#include "terminal/demands/UClientChoice.h"

#include "platform/ErrorGuard.h"
#include "terminal/common/UReferenceLists.h"

void TDropDownComboBox::showPopup()
{
    // Runs before the base class opens the list, so a width set by the handler already counts for
    // this opening.
    if (OnDropDown)
        Guard(OnDropDown);
    QComboBox::showPopup();
}

void TClientBranchChoice::FillClients()
{
    FClients->clear();
    for (const TClientEntry& client : ClientsTable)
        FClients->addItem(client.CodeClient + QLatin1Char('-') + client.NameClient);
    // A combo box chooses its first item by itself: "none chosen" stays possible.
    FClients->setCurrentIndex(-1);
    FClients->setEnabled(ClientsTable.size() != 1);
}

int TClientBranchChoice::IndexOfClient(const QString& codeClient) const
{
    for (int i = 0; i < ClientsTable.size() && i < FClients->count(); ++i)
        if (ClientsTable.at(i).CodeClient == codeClient)
            return i;
    return -1;
}

void TClientBranchChoice::ClientChanged()
{
    FBranches->clear();
    FBranchTag = -1;
    FBranchRows.clear();
    const QString code = ClientCode();
    if (FClients->currentIndex() >= 0) {
        for (int i = 0; i < BranchesTable.size(); ++i) {
            const TBranchEntry& branch = BranchesTable.at(i);
            if (branch.CodeClient != code)
                continue;
            FBranches->addItem(branch.NameBranch);
            // Item and table row are appended together, so both lists share one index. With table
            // clients A, B, A and A chosen, FBranchRows is {0, 2} and the second item leads to row
            // 2.
            FBranchRows.append(i);
            if (FBranchTag < 0)
                FBranchTag = i;
        }
    }
    FBranches->setCurrentIndex(FBranches->count() > 0 ? 0 : -1);
    FBranches->setEnabled(FBranches->count() > 1);
}

bool TClientBranchChoice::SelectBranch(const QString& idBranch)
{
    for (int i = 0; i < FBranches->count() && i < FBranchRows.size(); ++i) {
        if (BranchesTable.value(FBranchRows.at(i)).IdBranch == idBranch) {
            FBranches->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

QString TClientBranchChoice::ClientCode() const
{
    const int client = FClients->currentIndex();
    return client >= 0 && client < ClientsTable.size() ? ClientsTable.at(client).CodeClient : QString();
}

QString TClientBranchChoice::BranchId() const
{
    const int branch = FBranches->currentIndex();
    return branch >= 0 && branch < FBranchRows.size() ? BranchesTable.value(FBranchRows.at(branch)).IdBranch
                                                      : QString();
}
