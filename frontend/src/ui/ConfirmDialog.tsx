import { Dialog, DialogHead } from './Dialog';
import type { ConfirmQuestion } from '../page/use_confirm';

// The page's yes/no question: the text (its line breaks kept), "取消" and
// "确定". Enter answers with the button that has the focus: "确定", or
// "取消" for a destructive question, whose "确定" is red. Esc and a click
// beside the card answer "取消".
export function ConfirmDialog({ question }: { question: ConfirmQuestion }) {
  return (
    <Dialog onClose={() => question.answer(false)} className="confirm-dialog" label="请确认">
      <form
        className="dialog-form"
        onSubmit={(event) => {
          event.preventDefault();
          question.answer(true);
        }}
      >
        <DialogHead title="请确认" />
        <p className="confirm-text">{question.text}</p>
        <div className="dialog-buttons">
          <button
            type="button"
            className="btn btn-outline"
            data-autofocus={question.destructive ? true : undefined}
            onClick={() => question.answer(false)}
          >
            取消
          </button>
          <button
            type="submit"
            className={`btn ${question.destructive ? 'btn-danger' : 'btn-accent'}`}
            data-autofocus={question.destructive ? undefined : true}
          >
            确定
          </button>
        </div>
      </form>
    </Dialog>
  );
}
