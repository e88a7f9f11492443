import { memo, useCallback, type ReactNode } from 'react';
import type { TabId } from '../types';
import { KeysScreen as KeysScreenView } from '../screens/keys/KeysScreen';
import { PasswordDialog } from '../screens/password/PasswordDialog';
import { usePassword } from '../screens/password/use_password';
import { PlazaScreen as PlazaScreenView } from '../screens/plaza/PlazaScreen';
import { usePlazaFilter } from '../screens/plaza/use_plaza';
import { RedeemScreen as RedeemScreenView } from '../screens/redeem/RedeemScreen';
import { useRedeem } from '../screens/redeem/use_redeem';
import { SupportScreen as SupportScreenView } from '../screens/support/SupportScreen';
import { AnnouncementDialog as AnnouncementDialogView } from '../screens/support/AnnouncementDialog';
import { UpdateDialog as UpdateDialogView } from '../screens/support/UpdateDialog';
import { ToolsScreen as ToolsScreenView } from '../screens/tools/ToolsScreen';
import { UsageScreen as UsageScreenView } from '../screens/usage/UsageScreen';
import { ConfirmDialog } from '../ui/ConfirmDialog';
import { LowBalanceBanner as LowBalanceBannerView } from './LowBalanceBanner';
import { RelayStrip as RelayStripView } from './RelayStrip';
import type { ConfirmQuestion } from '../page/use_confirm';
import { Toast } from '../ui/Toast';
import { TopBar as TopBarView, type UserMenuProps } from './TopBar';

// The parts re-render only when a context they read (or a prop) changes,
// not with every render of the main view.
const TopBar = memo(TopBarView);
const RelayStrip = memo(RelayStripView);
const LowBalanceBanner = memo(LowBalanceBannerView);
const ToolsScreen = memo(ToolsScreenView);
const KeysScreen = memo(KeysScreenView);
const UsageScreen = memo(UsageScreenView);
const SupportScreen = memo(SupportScreenView);
const PlazaScreen = memo(PlazaScreenView);
const RedeemScreen = memo(RedeemScreenView);
const UpdateDialog = memo(UpdateDialogView);
const AnnouncementDialog = memo(AnnouncementDialogView);

// The main view: top bar, the current tab's screen, the dialogs and the
// toast. The state of the screens' forms lives here, so a tab switch keeps
// what was typed.
export function MainView({
  tab,
  confirmQuestion,
  updateShown,
  onCloseMenu,
  ...menu
}: {
  tab: TabId;
  confirmQuestion: ConfirmQuestion | null;
  updateShown: boolean;
  onCloseMenu: () => void;
} & Omit<UserMenuProps, 'onChangePassword'>) {
  const password = usePassword();
  const redeem = useRedeem();
  const plazaFilter = usePlazaFilter();
  const openPassword = password.open;
  const changePassword = useCallback(() => {
    onCloseMenu();
    openPassword();
  }, [onCloseMenu, openPassword]);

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
        onChangePassword={changePassword}
      />
      <RelayStrip />
      <LowBalanceBanner />
      <main className="content">{screen}</main>
      <Toast />
      {password.isOpen && <PasswordDialog password={password} />}
      {confirmQuestion && <ConfirmDialog key={confirmQuestion.text} question={confirmQuestion} />}
      {updateShown && <UpdateDialog />}
      {!updateShown && <AnnouncementDialog />}
    </div>
  );
}
