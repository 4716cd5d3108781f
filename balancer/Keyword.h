// The tokens the balancer exchanges with its workers and its control process.
// A received key matches a token without regard to case.
#pragma once

#include <QByteArray>

namespace kestovan::balancer::Keyword {

inline constexpr char Login[] = "kLIN";
inline constexpr char Reload[] = "kRLD";
inline constexpr char Quit_[] = "kQIT";
inline constexpr char SendMail[] = "kSNM";
inline constexpr char GetMail[] = "kGTM";
inline constexpr char DeleteMailOnIMAPServer[] = "kDMI";
inline constexpr char Distribute[] = "kDTR";
inline constexpr char Notify[] = "kNFY";
inline constexpr char AddServerLog[] = "kASL";
inline constexpr char GoodBye[] = "kGBY";
inline constexpr char RemoveUser[] = "kRMU";
inline constexpr char InitAccount[] = "kINA";
inline constexpr char WriteModule[] = "kWMD";
inline constexpr char CollectMailAccounts[] = "kCMA";
inline constexpr char LookForMailboxes[] = "kLFM";
inline constexpr char KMailOperation[] = "kKMO";
inline constexpr char DeleteImapFolder[] = "kDIF";
inline constexpr char ImapOp[] = "kIMO";
inline constexpr char CreateNewFolder[] = "kCNF";
inline constexpr char ImapFolderManaged[] = "kIMF";
inline constexpr char ImapAuthenticationFailed[] = "kIAF";
inline constexpr char Server[] = "kSRV";
inline constexpr char Stop[] = "kSOP";
inline constexpr char SingleGoodBye[] = "kSGY";
// To the control process: a listener of the balancer could not be opened.
inline constexpr char ProcessError[] = "kPE";

inline bool is(const QByteArray& key, const char* token)
{
    return key.compare(token, Qt::CaseInsensitive) == 0;
}

} // namespace kestovan::balancer::Keyword
