#pragma once

#include <QComboBox>
#include <QString>
#include <QVector>

#include <functional>

// A pick list whose opening runs a handler first (the dialogs widen their lists to the items).
class TDropDownComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;

    void showPopup() override;
};

// The member's clients and the chosen client's branches in two pick lists, as the demand and the
// purchase dialogs offer them: one item "CODE_CLIENT-NAME_CLIENT" per client of the clients table,
// and the chosen client's branches in the order of the branches table.
class TClientBranchChoice {
public:
    TClientBranchChoice(QComboBox* clients, QComboBox* branches) : FClients(clients), FBranches(branches) {}

    // Every client in table order, none chosen; a single client cannot be changed.
    void FillClients();
    // Position of the client with that code in the list; -1 when there is none.
    int IndexOfClient(const QString& codeClient) const;
    // The branches of the chosen client (none when no client is chosen), the first one chosen;
    // the list can be changed only when it holds more than one.
    void ClientChanged();
    // Chooses the branch with that ID_BRANCH among the listed ones; false when it is not there.
    bool SelectBranch(const QString& idBranch);

    // CODE_CLIENT of the chosen client; empty when none is chosen.
    QString ClientCode() const;
    // ID_BRANCH of the chosen branch; empty when none is chosen or the client has none.
    QString BranchId() const;
    // Table position of the chosen client's first branch; -1 when the client has none.
    int BranchTag() const { return FBranchTag; }

private:
    QComboBox* FClients;
    QComboBox* FBranches;
    int FBranchTag = -1;
    QVector<int> FBranchRows;  // per branch item its position in the branches table
};
