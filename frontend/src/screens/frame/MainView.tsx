import type { ReactNode } from 'react';
import { usePage } from '../../page_context';
import type { TabId } from '../../types';
import { KeysScreen } from '../keys/KeysScreen';
import { PasswordDialog } from '../password/PasswordDialog';
import { usePassword } from '../password/use_password';
import { PlazaScreen } from '../plaza/PlazaScreen';
import { usePlazaFilter } from '../plaza/use_plaza';
import { RedeemScreen } from '../redeem/RedeemScreen';
import { useRedeem } from '../redeem/use_redeem';
import { SupportScreen } from '../support/SupportScreen';
import { AnnouncementDialog } from '../support/AnnouncementDialog';
import { UpdateDialog } from '../support/UpdateDialog';
import { ToolsScreen } from '../tools/ToolsScreen';
import { UsageScreen } from '../usage/UsageScreen';
import { ConfirmDialog } from './ConfirmDialog';
import { LowBalanceBanner } from './LowBalanceBanner';
import { RelayStrip } from './RelayStrip';
import type { ConfirmQuestion } from './use_confirm';
import { Toast } from './Toast';
import { TopBar, type UserMenuProps } from './TopBar';

// The main view: top bar, the current tab's screen, the dialogs and the
// toast. The state of the screens' forms lives here, so a tab switch keeps
// what was typed.
export function MainView({
  tab,
  toastText,
  confirmQuestion,
  updateShown,
  onCloseMenu,
  ...menu
}: {
  tab: TabId;
  toastText: string;
  confirmQuestion: ConfirmQuestion | null;
  updateShown: boolean;
  onCloseMenu: () => void;
} & Omit<UserMenuProps, 'onChangePassword'>) {
  const page = usePage();
  const password = usePassword(page);
  const redeem = useRedeem(page);
  const plazaFilter = usePlazaFilter(page);

  let screen: ReactNode;
  switch (tab) {
    case 'keys':
      screen = <KeysScreen />;
      break;
    case 'usage':
      screen = <UsageScreen />;
      break;
    case 'support':
      screen = <SupportScreen />;
      break;
    case 'models':
      screen = <PlazaScreen filter={plazaFilter} />;
      break;
    case 'redeem':
      screen = <RedeemScreen redeem={redeem} />;
      break;
    default:
      screen = <ToolsScreen />;
  }

  return (
    <div className="main-view">
      <TopBar
        tab={tab}
        {...menu}
        onChangePassword={() => {
          onCloseMenu();
          password.open();
        }}
      />
      <RelayStrip />
      <LowBalanceBanner />
      <main className="content">{screen}</main>
      <Toast text={toastText} />
      {password.isOpen && <PasswordDialog password={password} />}
      {confirmQuestion && <ConfirmDialog key={confirmQuestion.text} question={confirmQuestion} />}
      {updateShown && <UpdateDialog />}
      {!updateShown && <AnnouncementDialog />}
    </div>
  );
}
