import { memo, useCallback, useRef, type ComponentType } from 'react';
import { tabIds, type TabId } from '../types';
import { KeysScreen as KeysScreenView } from '../screens/keys/KeysScreen';
import { PasswordDialog } from '../screens/password/PasswordDialog';
import { usePassword } from '../screens/password/use_password';
import { PlazaScreen as PlazaScreenView } from '../screens/plaza/PlazaScreen';
import { RedeemScreen as RedeemScreenView } from '../screens/redeem/RedeemScreen';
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

// Each tab's screen; `shown` tells it whether it is the current one.
const screens: Record<TabId, ComponentType<{ shown: boolean }>> = {
  apps: ToolsScreen,
  keys: KeysScreen,
  usage: UsageScreen,
  support: SupportScreen,
  models: PlazaScreen,
  redeem: RedeemScreen,
};

// The main view: top bar, the screens, the dialogs and the toast. A screen
// stays mounted once it was visited (showing nothing while another tab is
// current), so its forms and filters, which it keeps in its own hook,
// outlast a tab switch.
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
  const openPassword = password.open;
  const changePassword = useCallback(() => {
    onCloseMenu();
    openPassword();
  }, [onCloseMenu, openPassword]);

  // The tabs visited since sign-in, in the tab bar's order.
  const visited = useRef(new Set<TabId>());
  visited.current.add(tab);

  return (
    <div className="main-view">
      <TopBar
        tab={tab}
        {...menu}
        onChangePassword={changePassword}
      />
      <RelayStrip />
      <LowBalanceBanner />
      <main className="content">
        {tabIds
          .filter((id) => visited.current.has(id))
          .map((id) => {
            const Screen = screens[id];
            return <Screen key={id} shown={id === tab} />;
          })}
      </main>
      <Toast />
      {password.isOpen && <PasswordDialog password={password} />}
      {confirmQuestion && <ConfirmDialog key={confirmQuestion.text} question={confirmQuestion} />}
      {updateShown && <UpdateDialog />}
      {!updateShown && <AnnouncementDialog />}
    </div>
  );
}
